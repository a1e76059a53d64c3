#!/usr/bin/env python3
"""The plug-in's pages in the stand-in player: the home page of each level, log-in and log-out with the
session cookie, refusals, and the access log that every dispatched request writes."""
import http.client
import os
import threading
import time
import urllib.parse

from e2e_support import fragment, http_get, options, run_cases, session_cookie, start_plugin

SETTINGS = ("[Config]\r\nMediaPath={media}\r\nServerPort={port}\r\nLatestCount=20\r\nEnableDownloads=0\r\n"
            "Font=Arial, Helvetica, sans-serif\r\nMaxRandom=10\r\nBGColour=#FFFFFF\r\nTextColour=#000000\r\n"
            "LinkColour=#0000FF\r\nVLinkColour=#0080FF\r\nUsername=\r\nPassword=\r\nEnableDaisy=0\r\n"
            "DaisyHost=\r\nDaisyPort=80\r\n")

HEAD = fragment("plain_head")
HOME = fragment("menu_home")
LOGIN = fragment("menu_login")
LOGOUT = fragment("menu_logout")
ADMIN = fragment("menu_admin")
EVERYONE = fragment("menu_every_level")
SHOW = fragment("menu_show")  # no latest link: the library is empty
RANDOM = fragment("menu_random", COUNT=10)
COUNT = fragment("count_line", ITEMS=0)
FOOTER = fragment("footer")
CLOSE = fragment("closing_tags")
REFUSAL = fragment("unauthorised")

GUEST_MENU = HEAD + HOME + LOGIN + EVERYONE


def bold(name):
    return fragment("menu_name", NAME=name)


def count_line(items):
    return fragment("count_line", ITEMS=items)


def admin_menu(name):
    return HEAD + HOME + bold(name) + LOGOUT + ADMIN + EVERYONE + SHOW + RANDOM


def user_menu(name):
    return HEAD + HOME + bold(name) + LOGOUT + EVERYONE + SHOW


class Browser:
    """Keeps the session cookie that the server hands out, as a browser does."""

    def __init__(self, port):
        self.port = port
        self.cookie = None

    def call(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        headers = {"Cookie": "IDHTTPSESSIONID=" + self.cookie} if self.cookie else {}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        text = response.read().decode("latin-1")
        connection.close()
        self.cookie = session_cookie(response.getheaders()) or self.cookie
        return response.status, text


def start(opts, scratch, users):
    # Under Wine the locale of the Unix environment is the user's: C, whose formats are the US defaults.
    player, port, folder = start_plugin(opts, scratch, users, extra_env={"LC_ALL": "C.UTF-8"})
    return player, port, os.path.join(folder, "Tarvel.log")


def us_date_time(seconds):
    """The local time as the US defaults write it, M/d/yyyy h:mm:ss tt: natively and under Wine in the
    C locale, the system's short date and long time."""
    t = time.localtime(seconds)
    return "%d/%d/%04d %d:%02d:%02d %s" % (t.tm_mon, t.tm_mday, t.tm_year, (t.tm_hour + 11) % 12 + 1, t.tm_min,
                                           t.tm_sec, "AM" if t.tm_hour < 12 else "PM")


def log_lines(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    assert text.endswith("\r\n"), repr(text[-20:])
    return [line.split("\t") for line in text[:-2].split("\r\n")]


def pages_of_each_level_with_log_in_and_out(opts, scratch):
    player, port, log = start(opts, scratch, "ann secret (ADMIN)\r\nbob pw (USER)\r\n")
    try:
        before = int(time.time())
        browser = Browser(port)
        assert browser.call("GET", "/") == (200, GUEST_MENU + COUNT + FOOTER + CLOSE)
        session = browser.cookie
        assert browser.call("POST", "/login", "uname=bob&pword=pw") == (200, user_menu("bob") + COUNT + FOOTER + CLOSE)
        assert browser.cookie != session, "a log-in gets a new session"
        session = browser.cookie
        assert browser.call("POST", "/login", "uname=ann&pword=secret") == (200, admin_menu("ann") + COUNT + FOOTER + CLOSE)
        assert browser.cookie != session
        session = browser.cookie
        assert browser.call("GET", "/a") == (200, admin_menu("ann") + COUNT + FOOTER + CLOSE)
        assert browser.cookie == session
        assert browser.call("GET", "/a?act=logout") == (200, GUEST_MENU + COUNT + FOOTER + CLOSE)
        assert browser.call("GET", "/") == (200, GUEST_MENU + COUNT + FOOTER + CLOSE)
        assert browser.cookie != session, "log-out ends the server session"

        lines = log_lines(log)
        assert [(l[1], l[2], l[3], l[4]) for l in lines] == [
            ("anonymous", "127.0.0.1", "HOME", "GET / HTTP/1.1"),
            ("anonymous", "127.0.0.1", "LOGIN SUBMIT", "POST /login HTTP/1.1"),
            ("bob", "127.0.0.1", "LOGIN SUBMIT", "POST /login HTTP/1.1"),
            ("ann", "127.0.0.1", "HOME", "GET /a HTTP/1.1"),
            ("ann", "127.0.0.1", "LOGOUT", "GET /a?act=logout HTTP/1.1"),
            ("anonymous", "127.0.0.1", "HOME", "GET / HTTP/1.1"),
        ], lines
        stamps = ["[%s]" % us_date_time(second) for second in range(before, int(time.time()) + 1)]
        assert all(l[0] in stamps for l in lines), (lines, stamps)
    finally:
        assert player.quit() == 0


def a_guest_is_refused_a_rebuild_and_a_zip(opts, scratch):
    player, port, _ = start(opts, scratch, "ann secret (ADMIN)\r\n")
    try:
        guest = Browser(port)
        for path in ("/a?act=rebuild", "/a?zip=0"):
            assert guest.call("GET", path) == (200, GUEST_MENU + REFUSAL + FOOTER + CLOSE), path
        # A first request that carries an administrator's credentials is logged in at once.
        assert Browser(port).call("GET", "/?uname=ann&pword=secret") == (200, admin_menu("ann") + COUNT + FOOTER + CLOSE)
    finally:
        assert player.quit() == 0


def parallel_requests_each_leave_one_log_line(opts, scratch):
    player, port, log = start(opts, scratch, "")
    try:
        statuses = []
        def fetch(n):
            statuses.append(http_get(port, "/?n=%d&pword=hidden%d" % (n, n))[0])
        threads = [threading.Thread(target=fetch, args=(n,)) for n in range(24)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert statuses == [200] * 24, statuses
        for _ in range(3):
            assert http_get(port, "/a?act=monitor")[0] == 200
        lines = log_lines(log)
        assert sorted(l[4] for l in lines) == sorted("GET /?n=%d&pword= HTTP/1.1" % n for n in range(24)), lines
    finally:
        assert player.quit() == 0


def pages_declare_their_character_set_and_the_icon_is_not_found(opts, scratch):
    """An accented name reads right in the character set that the page declares: UTF-8 natively, the
    ANSI code page (Windows-1252 here) under Wine. The browser's own icon request is not found and
    not logged."""
    charset = "windows-1252" if opts.wine else "utf-8"
    name = "Jos\u00e9"
    player, port, folder = start_plugin(opts, scratch, "")
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/?uname=" + urllib.parse.quote(name.encode(charset)))
        response = connection.getresponse()
        body = response.read()
        connection.close()
        assert response.getheader("Content-Type") == "text/html; charset=" + charset, response.getheaders()
        assert "<strong>%s</strong>" % name in body.decode(charset), body[-400:]
        status, headers, body = http_get(port, "/favicon.ico")
        assert status == 404 and body.decode(charset) == fragment("not_found"), (status, body[-200:])
        assert dict(headers)["Content-Type"] == "text/html; charset=" + charset, headers
        assert [l[3] for l in log_lines(os.path.join(folder, "Tarvel.log"))] == ["HOME"]
    finally:
        assert player.quit() == 0


if __name__ == "__main__":
    run_cases([pages_of_each_level_with_log_in_and_out, a_guest_is_refused_a_rebuild_and_a_zip,
               parallel_requests_each_leave_one_log_line, pages_declare_their_character_set_and_the_icon_is_not_found],
              options())

#!/usr/bin/env python3
"""A real browser, as a person uses it: headless Chromium driven by Selenium logs in through the form as a
user, zips an album and stays on the reloading wait page until the download link appears, and logs out;
an administrator logs in, reads an accented album name in the listing, plays that album and pauses,
brought back to the listing by each page itself, jumps to an entry of the play list and is brought back
to the play list showing it as the one playing, then zips it, closes its window and comes back later,
after the browser's own icon request, to the link. Both downloads are checked against their album
folders, and the console holds no error but those that the pages' design makes. Runs with the system's
Python, which holds Debian's Selenium."""
import os
import re
import shutil
import tempfile
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from e2e_support import child_states, eventually, fragment, options, run_cases, start_plugin
from zip_test import USERS, check_archive, make_library

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# An album whose folder, playlist and files are named beyond ASCII.
ACCENTED = "Caf\u00e9 Ol\u00e9"
ACCENTED_FILES = {"01 - Cr\u00e8me br\u00fbl\u00e9e.mp3": 2500, "02 - Na\u00efve.mp3": 1200, "03 - Fin.mp3": 900}


def shown(name, **values):
    """A page fragment as the browser writes its page source back: its tag names in small letters."""
    return re.sub(r"</?[A-Za-z0-9]+", lambda tag: tag.group(0).lower(), fragment(name, **values))

# What the console may say as an error, each by design: the going-back head keeps its refresh to a
# javascript: address for the browsers that follow it (Chromium refuses it and goes back by the page's
# script), and the browser's own request for an icon is answered "not found".
EXPECTED_ERRORS = (r"Refused to refresh http://127\.0\.0\.1:{port}/a\?\S+ to a javascript: URL$",
                   r"^http://127\.0\.0\.1:{port}/favicon\.ico - Failed to load resource: the server responded "
                   r"with a status of 404 \(Not Found\)$")


def browser(downloads, profile):
    chrome = webdriver.ChromeOptions()
    chrome.binary_location = CHROMIUM
    # Without the background-networking switches the closed network refuses its connections.
    for switch in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-dev-shm-usage", "--user-data-dir=" + profile):
        chrome.add_argument(switch)
    chrome.add_experimental_option("prefs", {"download.default_directory": downloads,
                                             "download.prompt_for_download": False,
                                             "safebrowsing.enabled": False})
    chrome.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=chrome)
    driver.set_page_load_timeout(60)
    return driver


class Console:
    """What the browser's console said, gathered as the walk goes (each read empties the browser's)."""

    def __init__(self, driver, port):
        self.driver = driver
        self.port = port
        self.entries = []

    def read(self):
        self.entries += self.driver.get_log("browser")
        return self.entries

    def errors(self):
        expected = [re.compile(pattern.format(port=self.port)) for pattern in EXPECTED_ERRORS]
        return [e for e in self.read()
                if e["level"] == "SEVERE" and not any(known.search(e["message"]) for known in expected)]


def add_accented_album(library):
    root = os.path.join(library, ACCENTED)
    os.makedirs(root)
    for name, size in ACCENTED_FILES.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(bytes((i * 7) % 256 for i in range(size)))
    # Its tracks listed, so playing it gives the player something to play.
    with open(os.path.join(root, ACCENTED + ".m3u"), "wb") as f:
        f.write(("#EXTM3U\r\n" + "".join(name + "\r\n" for name in ACCENTED_FILES)).encode())
    return root


def a_person_logs_in_steers_the_player_and_downloads_two_albums(opts, scratch):
    downloads = os.path.join(scratch, "downloads")
    os.makedirs(downloads)
    library = make_library(scratch)
    add_accented_album(library)
    player, port, folder = start_plugin(opts, scratch, USERS, media="Z:" + library.replace("/", "\\") + "\\",
                                        kofter=opts.kofter, EnableDownloads=1)
    try:
        # The browser's profile in memory where there is a memory file system, off the busy disk.
        memory = "/dev/shm" if os.path.isdir("/dev/shm") else scratch
        profile = tempfile.mkdtemp(prefix="tarvel-browser-", dir=memory)
        driver = browser(downloads, profile)
        console = Console(driver, port)
        base = "http://127.0.0.1:%d" % port
        temporary = os.path.join(folder, "temporary")
        try:
            # A user downloads an album, logs out, and an administrator takes over.
            log_in(driver, base, "bob", "pw")
            first = walk_to_a_download(driver, base, downloads, "Best.Of", "Best")
            driver.find_element(By.LINK_TEXT, "-LOGOUT-").click()
            WebDriverWait(driver, 30).until(lambda d: d.find_elements(By.LINK_TEXT, "-LOGIN-"))
            log_in(driver, base, "ann", "secret")
            steer_the_player(driver, player)
            jump_in_the_playlist(driver, player)
            second = come_back_for_a_download(driver, player, base, downloads, temporary, ACCENTED)
            errors = console.errors()
        except Exception as failure:
            raise AssertionError("%s at %s showing %s; temporary folder %s; console %s" % (
                type(failure).__name__, driver.current_url, driver.page_source[-600:],
                os.listdir(temporary) if os.path.isdir(temporary) else "missing", console.read())) from failure
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
        check_archive(first, os.path.join(library, "Best Of"))
        check_archive(second, os.path.join(library, ACCENTED))
        assert not errors, errors
    finally:
        assert player.quit() == 0


def log_in(driver, base, name, password):
    driver.get(base + "/")
    driver.find_element(By.LINK_TEXT, "-LOGIN-").click()
    driver.find_element(By.NAME, "uname").send_keys(name)
    driver.find_element(By.NAME, "pword").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "input[type=submit][value=Submit]").click()
    WebDriverWait(driver, 30).until(lambda d: shown("menu_name", NAME=name) in d.page_source)
    driver.find_element(By.LINK_TEXT, "-HOME-").click()
    WebDriverWait(driver, 30).until(lambda d: d.current_url == base + "/")


def steer_the_player(driver, player):
    """From the listing: play an album, then pause; each page goes back to the listing by itself (after
    10 and 2 seconds), and the player did what was asked."""
    driver.find_element(By.LINK_TEXT, "-All - Alphabetical-").click()
    listing = driver.current_url
    # Every name reads as it is on the disk, accented letters included.
    listed = driver.find_element(By.TAG_NAME, "body").text
    assert ACCENTED in listed and "Caf\u00c3" not in listed, listed
    driver.find_element(By.XPATH, "//a[text()='%s']/preceding-sibling::a[1]" % ACCENTED).click()
    WebDriverWait(driver, 30).until(lambda d: shown("player_playing", NAME=ACCENTED + ".m3u") in d.page_source)
    WebDriverWait(driver, 30, poll_frequency=0.2).until(lambda d: d.current_url == listing)
    mode = player_mode(player)
    assert mode == "playing", mode
    driver.find_element(By.LINK_TEXT, "-PAUSE-").click()
    WebDriverWait(driver, 30).until(lambda d: shown("player_button", BUTTON="PAUSE") in d.page_source)
    WebDriverWait(driver, 30, poll_frequency=0.2).until(lambda d: d.current_url == listing)
    assert driver.find_elements(By.LINK_TEXT, "-PAUSE-"), driver.page_source[-400:]
    mode = player_mode(player)
    assert mode == "paused", mode


def jump_in_the_playlist(driver, player):
    """On the current play list, a jump to entry 3: its page goes back to the play list by itself, and the
    play list shows entry 3 in bold, fetched anew, not the page as the browser had kept it."""
    driver.find_element(By.LINK_TEXT, "-Show Current Play List-").click()
    playlist = driver.current_url
    third = "3 03 - Fin"
    bold = driver.find_element(By.CSS_SELECTOR, "pre strong").text
    assert bold.startswith("1 "), bold
    # A page loaded anew has lost what a script set on the one shown now; one brought back from the
    # browser's history still has it.
    driver.execute_script("window.tarvelShownBefore = true;")
    driver.find_element(By.LINK_TEXT, third).click()
    WebDriverWait(driver, 30, poll_frequency=0.2, ignored_exceptions=(WebDriverException,)).until(
        lambda d: d.current_url == playlist and d.execute_script("return window.tarvelShownBefore !== true;"))
    player.send("state")
    position = player.expect("tarvel-host: state ").split()[3]
    assert position == "2", position
    bold = driver.find_element(By.CSS_SELECTOR, "pre strong").text
    assert bold == third, (bold, driver.page_source[-600:])
    assert shown("playlist_jump_row", INDEX=2, ENTRY=shown("playlist_current", ENTRY=third)) in driver.page_source


def player_mode(player):
    player.send("state")
    return player.expect("tarvel-host: state ").split()[2]


def album_page(driver, album):
    """From the alphabetical listing to the album's own page, as a person finds it."""
    driver.find_element(By.LINK_TEXT, "-All - Alphabetical-").click()
    album_pages = [row.get_attribute("href") for row in driver.find_elements(By.LINK_TEXT, "dl")]
    for page in album_pages:
        driver.get(page)
        if shown("album_heading", ALBUM=album) in driver.page_source:
            return
    raise AssertionError("no album page of %s among %s" % (album, album_pages))


def open_zip_window(driver, zip_name):
    """The zip link opens a window of its own, which shows the wait page and reloads it every second."""
    windows = set(driver.window_handles)
    driver.find_element(By.PARTIAL_LINK_TEXT, "Zip and download").click()
    WebDriverWait(driver, 30).until(lambda d: len(d.window_handles) > len(windows))
    driver.switch_to.window((set(driver.window_handles) - windows).pop())
    WebDriverWait(driver, 30, poll_frequency=0.1).until(
        lambda d: shown("zip_wait_text", ALBUM=zip_name) in d.page_source)
    assert "/a?zip=" in driver.current_url, driver.current_url


def download(driver, downloads, zip_name):
    """Follows the ready page's one-time link and gives the downloaded archive's bytes."""
    link = driver.find_element(By.LINK_TEXT, zip_name + ".zip")
    link.click()
    target = os.path.join(downloads, zip_name + ".zip")
    assert eventually(lambda: os.path.exists(target) and
                      not any(name.endswith(".crdownload") for name in os.listdir(downloads)), 60, poll=0.2), \
        os.listdir(downloads)
    with open(target, "rb") as f:
        return f.read()


def walk_to_a_download(driver, base, downloads, album, zip_name):
    """Zip an album and wait on the reloading page until the link comes; the archive's bytes."""
    main = driver.current_window_handle
    album_page(driver, album)
    open_zip_window(driver, zip_name)
    WebDriverWait(driver, 120, poll_frequency=0.2).until(lambda d: shown("zip_ready_text") in d.page_source)
    assert driver.current_url == base + "/", "the wait page reloaded itself into the ready page"
    data = download(driver, downloads, zip_name)
    driver.close()
    driver.switch_to.window(main)
    return data


def come_back_for_a_download(driver, player, base, downloads, temporary, album):
    """Zip an album, close the wait window, and come back once the job has ended: meanwhile the browser
    has asked for its icon by itself, which must not take the link."""
    main = driver.current_window_handle
    album_page(driver, album)
    session = driver.get_cookie("IDHTTPSESSIONID")["value"]
    open_zip_window(driver, album)
    driver.close()
    driver.switch_to.window(main)
    lock, archive = os.path.join(temporary, album + ".lck"), os.path.join(temporary, album + ".zip")
    assert eventually(lambda: os.path.exists(archive) and not os.path.exists(lock), timeout=120), os.listdir(temporary)
    # Once Kofter has ended, the job ends at the plug-in's next look, and its wait handles the player's
    # messages before each look: a request for the player's state answered after another one asked from
    # now on was handled after that look.
    assert eventually(lambda: all(state == "Z" for state in child_states(player.process.pid).values()), 60), \
        child_states(player.process.pid)
    for _ in range(2):
        player_mode(player)
    icon = urllib.request.Request(base + "/favicon.ico", headers={"Cookie": "IDHTTPSESSIONID=" + session})
    try:
        urllib.request.urlopen(icon, timeout=10)
        raise AssertionError("the icon was answered with a page")
    except urllib.error.HTTPError as answer:
        assert answer.code == 404, answer.code
    driver.get(base + "/")
    assert shown("zip_ready_text") in driver.page_source, "the icon request took the ready page"
    return download(driver, downloads, album)


if __name__ == "__main__":
    run_cases([a_person_logs_in_steers_the_player_and_downloads_two_albums], options())

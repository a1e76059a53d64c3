#!/usr/bin/env python3
"""A real browser: headless Chromium driven by Selenium logs in through the form, opens an album from
the listing, clicks the zip link, stays on the reloading wait page until the download link appears,
downloads the archive into a folder and checks it against the album folder. Runs with the system's
Python, which holds Debian's Selenium."""
import os
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from e2e_support import options, run_cases
from zip_test import check_archive, serving

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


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
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=chrome)
    driver.set_page_load_timeout(60)
    return driver


def a_browser_logs_in_zips_an_album_and_downloads_it(opts, scratch):
    downloads = os.path.join(scratch, "downloads")
    os.makedirs(downloads)
    with serving(opts, scratch) as (port, library, folder):
        # The browser's profile in memory where there is a memory file system, off the busy disk.
        memory = "/dev/shm" if os.path.isdir("/dev/shm") else scratch
        profile = tempfile.mkdtemp(prefix="tarvel-browser-", dir=memory)
        driver = browser(downloads, profile)
        try:
            walk_to_the_download(driver, "http://127.0.0.1:%d" % port, downloads)
        except Exception as failure:
            temporary = os.path.join(folder, "temporary")
            raise AssertionError("%s at %s showing %s; temporary folder %s" % (
                type(failure).__name__, driver.current_url, driver.page_source[-600:],
                os.listdir(temporary) if os.path.isdir(temporary) else "missing")) from failure
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
        with open(os.path.join(downloads, "Best.zip"), "rb") as f:
            check_archive(f.read(), os.path.join(library, "Best Of"))


def walk_to_the_download(driver, base, downloads):
    """As a person would: log in, find the album, zip it, wait on the reloading page, download."""
    driver.get(base + "/")
    driver.find_element(By.LINK_TEXT, "-LOGIN-").click()
    driver.find_element(By.NAME, "uname").send_keys("bob")
    driver.find_element(By.NAME, "pword").send_keys("pw")
    driver.find_element(By.CSS_SELECTOR, "input[type=submit][value=Submit]").click()
    WebDriverWait(driver, 30).until(lambda d: "<strong>bob</strong>" in d.page_source)

    driver.find_element(By.LINK_TEXT, "-All - Alphabetical-").click()
    album_pages = [row.get_attribute("href") for row in driver.find_elements(By.LINK_TEXT, "dl")]
    for page in album_pages:
        driver.get(page)
        if "Viewing <strong>Best.Of</strong>" in driver.page_source:
            break
    else:
        raise AssertionError("no album page of Best.Of among %s" % album_pages)

    # The zip link opens a window of its own, which reloads the wait page every second.
    windows = set(driver.window_handles)
    driver.find_element(By.PARTIAL_LINK_TEXT, "Zip and download").click()
    WebDriverWait(driver, 30).until(lambda d: len(d.window_handles) > len(windows))
    driver.switch_to.window((set(driver.window_handles) - windows).pop())
    WebDriverWait(driver, 30, poll_frequency=0.1).until(
        lambda d: "Please wait while we create a zip for <strong>Best</strong>" in d.page_source)
    assert "/a?zip=" in driver.current_url, driver.current_url
    WebDriverWait(driver, 120, poll_frequency=0.2).until(lambda d: "Your zip file is ready to download." in d.page_source)
    assert driver.current_url == base + "/", "the wait page reloaded itself into the ready page"
    link = driver.find_element(By.LINK_TEXT, "Best.zip")
    assert link.get_attribute("href") == base + "/download/Best.zip", link.get_attribute("href")
    link.click()

    target = os.path.join(downloads, "Best.zip")
    end = time.time() + 60
    while time.time() < end and (not os.path.exists(target) or
                                 any(name.endswith(".crdownload") for name in os.listdir(downloads))):
        time.sleep(0.2)
    assert os.path.exists(target), os.listdir(downloads)


if __name__ == "__main__":
    run_cases([a_browser_logs_in_zips_an_album_and_downloads_it], options())

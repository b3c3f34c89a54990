# SPDX-License-Identifier: GPL-3.0-or-later
"""Debian's chromium, headless, through chromedriver: for the page's tests
and its benchmark."""
import os
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait


def start(width=1200, height=900):
    profile = tempfile.mkdtemp(prefix="chromium-", dir=os.environ.get("VS_WORK"))
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait(driver, condition, timeout=30):
    return WebDriverWait(driver, timeout).until(condition)


def wait_css(driver, selector, timeout=30):
    return wait(driver, expected_conditions.presence_of_element_located((By.CSS_SELECTOR, selector)), timeout)


def open_page(driver, url):
    """Opens the page and waits until every tab has read its values."""
    driver.get(url)
    wait_css(driver, "body[data-loaded='true']")

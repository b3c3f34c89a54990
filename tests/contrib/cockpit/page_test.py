# SPDX-License-Identifier: GPL-3.0-or-later
"""The Vestrel page in the web console, in a real browser, against the
sandbox of cockpit-env.sh: every tab shows what vestrelctl shows, a saved
change is what vsreg then finds, a refused check writes nothing, a change
made meanwhile gives the conflict box with its three choices, Undo in
History puts a change set back.
With VS_COCKPIT_USER (the bridge runs as that user), the cases of a user
who may only read and of one who may not read.
Usage: page_test.py SCREENSHOT_DIR   (inside cockpit-env.sh)"""
import json
import os
import subprocess
import sys
import time
import traceback

from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

ROOT = "HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion"
URL = os.environ["VS_COCKPIT_URL"]
WORK = os.environ["VS_WORK"]
SHOTS = sys.argv[1]
TABS = ["datasources", "server", "debugging", "mail", "tags", "mappings", "history"]
TITLES = ["Data Sources", "Server", "Debugging", "Mail", "VSX Tags", "Mappings", "History"]


def ctl(*args, stdin=""):
    done = subprocess.run(["vestrelctl", "--json"] + list(args), input=stdin, capture_output=True, text=True)
    return done.returncode, json.loads(done.stdout or "{}")


def vsreg(*args):
    return subprocess.run(["vsreg"] + list(args), capture_output=True, text=True, check=True).stdout


def stored(section, name):
    """The text vsreg finds for a value, None when there is none."""
    done = subprocess.run(["vsreg", "query", ROOT + "\\" + section, "/v", name], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2]
    return None


def store(section, name, data):
    vsreg("add", ROOT + "\\" + section, "/v", name, "/d", data, "/f")


def until(what, timeout=15):
    """What gives, once it gives something true or the time is up; the page
    may redraw an element while it is looked at."""
    end = time.monotonic() + timeout
    while True:
        try:
            got = what()
        except (StaleElementReferenceException, NoSuchElementException):
            got = None
        if got or time.monotonic() > end:
            return got
        time.sleep(0.1)


class Page:
    def __init__(self, driver):
        self.d = driver

    def open(self):
        browser.open_page(self.d, URL)

    def tab(self, name):
        self.d.find_element(By.ID, "tab-" + name).click()
        self.settle()

    def find(self, css):
        return self.d.find_element(By.CSS_SELECTOR, css)

    def finds(self, css):
        return self.d.find_elements(By.CSS_SELECTOR, css)

    def type(self, element_id, text):
        field = self.d.find_element(By.ID, element_id)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        field.send_keys(text)

    def alert(self, page):
        alerts = self.finds("#alerts-%s .pf-c-alert__title" % page)
        return alerts[0].text if alerts else ""

    def click(self, element_id):
        """Clicks, then waits until every command the click started has ended."""
        self.d.find_element(By.ID, element_id).click()
        self.settle()

    def settle(self):
        time.sleep(0.05)
        until(lambda: self.d.execute_script("return document.body.dataset.running") in (None, "0"), 60)

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.d.save_screenshot(os.path.join(SHOTS, name + ".png"))


def journal():
    """The store's journal and KORIN.INI: what a refused check must leave alone."""
    korin = os.path.join(os.environ["VESTREL_SYSTEM_DIR"], "KORIN.INI")
    return vsreg("history", ROOT, "/s"), open(korin).read() if os.path.exists(korin) else None


def unchanged(before, what):
    time.sleep(0.3)
    after = journal()
    assert after == before, "the refused %s wrote: %s" % (what, after[0][:len(after[0]) - len(before[0])])


def available(page):
    status, answer = ctl("show", page)
    return status == 0, answer


# ---- cases: each opens the page afresh.

def case_tabs_show_the_store(p):
    """Every tab, in the administrator's order and titles, shows vestrelctl's values."""
    store("Server", "MaxRequests", "25")
    os.makedirs(WORK + "/www/docs", exist_ok=True)
    store("Templates", "/docs/", WORK + "/www/docs")
    p.open()
    titles = [e.text for e in p.finds(".pf-c-tabs__item-text")]
    assert titles == TITLES, titles
    for tab in TABS:
        p.tab(tab)
        if tab == "history":
            until(lambda: p.finds("#history-table tbody tr"))
            assert "MaxRequests" in p.find("#history-table").text, "History lacks the vsreg change"
        else:
            ok, answer = available(tab)
            if not ok:
                # vestrelctl lacks the page: the tab says so where errors are shown
                assert answer["error"]["message"] in p.alert(tab), (tab, p.alert(tab))
            else:
                for name, value in answer["values"].items():
                    if isinstance(value, list):
                        table = p.find("#%s-%s" % (tab, name)).text
                        for item in value:
                            for text in (item.values() if isinstance(item, dict) else [item]):
                                if isinstance(text, str):
                                    assert text in table, (tab, name, text, table)
                        continue
                    field = p.find("#%s-%s" % (tab, name))
                    if field.get_attribute("type") == "checkbox":
                        assert field.is_selected() == (value != 0), (tab, name, value)
                    else:
                        assert field.get_attribute("value") == str(value), (tab, name, value, field.get_attribute("value"))
        p.shot("tab-%d-%s" % (TABS.index(tab), tab))
    # nothing refused by the content security policy, no file missing
    errors = [e["message"] for e in p.d.get_log("browser") if e["level"] == "SEVERE"]
    assert not errors, errors
    assert p.find("#server-MaxRequests").get_attribute("value") == "25"
    assert "/docs/" in p.find("#mappings-mappings").get_attribute("textContent")


def case_saves_are_what_vsreg_finds(p):
    """A change saved in each tab is what vsreg finds; the tab reads it back."""
    os.makedirs(WORK + "/www/img", exist_ok=True)
    store("Mail", "MailerDLL", os.environ["VS_MAILER_LIBRARY"])
    vsreg("add", ROOT + "\\CustomTags", "/f")  # the page lists tags only under the key
    p.open()
    p.tab("server")
    p.type("server-MaxSeconds", "90")
    p.click("server-LimitRequests")
    p.click("server-apply")
    assert until(lambda: stored("Server", "MaxSeconds") == "90"), stored("Server", "MaxSeconds")
    assert stored("Server", "LimitRequests") == "0"
    assert until(lambda: p.find("#server-apply").get_attribute("disabled") is not None)
    p.tab("mappings")
    p.type("mappings-mappings-entry-logicalPath", "img")
    p.type("mappings-mappings-entry-directory", WORK + "/www/img")
    p.click("mappings-mappings-add")
    until(lambda: "img" in p.find("#mappings-mappings").text)
    p.click("mappings-apply")
    assert until(lambda: stored("Templates", "/img/") == WORK + "/www/img"), vsreg("query", ROOT + "\\Templates")
    # Delete of the selected row
    until(lambda: "/img/" in p.find("#mappings-mappings").text)
    row = [r for r in p.finds("#mappings-mappings tbody tr") if "/img/" in r.text][0]
    row.click()
    p.click("mappings-mappings-delete")
    p.click("mappings-apply")
    assert until(lambda: stored("Templates", "/img/") is None), vsreg("query", ROOT + "\\Templates")
    assert stored("Templates", "/docs/") == WORK + "/www/docs"
    # Debugging: a switch, an address added, the e-mail address
    p.tab("debugging")
    p.click("debugging-WriteQueryInfo")
    p.type("debugging-addresses-entry-value", "10.1.2.3")
    p.click("debugging-addresses-add")
    until(lambda: "10.1.2.3" in p.find("#debugging-addresses").text)
    p.type("debugging-AdminEMail", "web@example.org")
    p.click("debugging-apply")
    assert until(lambda: stored("Debug", "WriteQueryInfo") == "1"), stored("Debug", "WriteQueryInfo")
    assert stored("Logging", "AdminEMail") == "web@example.org"
    assert "10.1.2.3" in vsreg("query", ROOT + "\\Debug\\DebugIPList")
    # Mail: the SMTP listener's address and port, the severity list
    p.tab("mail")
    p.type("mail-MailServer", "127.0.0.1")
    p.type("mail-SMTPPort", os.environ["VS_SMTP_PORT"])
    Select(p.find("#mail-LogSeverity")).select_by_visible_text("Error")
    p.click("mail-apply")
    assert until(lambda: stored("Mail", "MailServer") == "127.0.0.1"), stored("Mail", "MailServer")
    assert stored("Mail", "SMTPPort") == os.environ["VS_SMTP_PORT"] and stored("Mail", "LogSeverity") == "2"
    # Verify with the project's mailer library against the SMTP listener
    message = "Successfully connected to SMTP mail server."
    until(lambda: p.find("#mail-apply").get_attribute("disabled") is not None)
    p.click("mail-verify")
    assert until(lambda: message in p.alert("mail")), (message, p.alert("mail"))
    # VSX Tags: a tag added through the dialog, with a library that exports its procedure
    p.tab("tags")
    p.click("tags-tags-add")
    p.type("tag-name", "VSX_HELLO")
    p.type("tag-libraryPath", os.environ["VS_TAG_LIBRARY"])
    p.type("tag-description", "Says hello")
    p.click("tag-ok")
    assert until(lambda: stored("CustomTags\\VSX_HELLO", "LibraryPath") == os.environ["VS_TAG_LIBRARY"]), \
        vsreg("query", ROOT + "\\CustomTags", "/s")
    assert until(lambda: "VSX_HELLO" in p.find("#tags-tags").text)
    # Data Sources: the settings dialog with its password pair
    p.tab("datasources")
    until(lambda: "shop" in p.find("#datasources-datasources").text)
    p.finds("#datasources-datasources tbody tr")[0].click()
    p.click("datasources-datasources-settings")
    until(lambda: p.finds("#datasource-settings"))
    p.type("datasource-settings-DBUserID", "web")
    p.type("datasource-settings-password", "s3cret")
    p.type("datasource-settings-confirm", "s3cret")
    # the operation boxes only with "Permit only selected SQL operations"
    assert p.find("#datasource-settings-DISABLE_DELETE").get_attribute("disabled") is not None
    p.click("datasource-settings-AllowAllSQL-1")
    assert p.find("#datasource-settings-DISABLE_DELETE").get_attribute("disabled") is None
    p.click("datasource-settings-DISABLE_DELETE")
    p.shot("datasource-settings")
    p.click("datasource-settings-ok")
    assert until(lambda: stored("DataSources\\shop", "AllowAllSQL") == "0"), vsreg("query", ROOT + "\\DataSources", "/s")
    assert stored("DataSources\\shop", "DISABLE_DELETE") == "1" and stored("DataSources\\shop", "DISABLE_SELECT") == "0"
    status, answer = ctl("datasource", "show", "shop")
    assert answer["values"]["DBUserID"] == "web" and answer["passwordSet"], answer
    assert "s3cret" not in open(os.path.join(os.environ["VESTREL_SYSTEM_DIR"], "KORIN.INI")).read()
    # Verify says what vestrelctl's datasource verify says
    status, answer = ctl("datasource", "verify", "shop")
    message = answer.get("message") or answer["error"]["message"]
    p.finds("#datasources-datasources tbody tr")[0].click()
    p.click("datasources-datasources-verify")
    assert until(lambda: " ".join(message.split()) in " ".join(p.alert("datasources").split())), (message, p.alert("datasources"))


def case_refused_checks_write_nothing(p):
    """A refused check shows the page's message in the tab's alert and writes nothing."""
    store("Server", "MaxRequests", "25")
    p.open()
    p.tab("server")
    # value typed | message
    cases = [("0", "Please enter an integer between 1 and 100000."),
             ("100001", "Please enter an integer between 1 and 100000."),
             ("12a", "Please enter a positive integer."),
             ("-5", "Please enter a positive integer.")]
    for typed, message in cases:
        before = journal()
        p.type("server-MaxRequests", typed)
        p.click("server-apply")
        assert until(lambda: p.alert("server") == "danger alert:" + message or message in p.alert("server")), (typed, p.alert("server"))
        assert stored("Server", "MaxRequests") == "25", (typed, stored("Server", "MaxRequests"))
        unchanged(before, typed)
    p.shot("refused-server")
    p.tab("mappings")
    p.type("mappings-mappings-entry-logicalPath", "gone")
    p.type("mappings-mappings-entry-directory", WORK + "/no/such/dir")
    before = journal()
    p.click("mappings-mappings-add")
    message = "The path you have specified is not a valid directory name."
    assert until(lambda: message in p.alert("mappings")), p.alert("mappings")
    assert "/gone/" not in p.find("#mappings-mappings").text
    unchanged(before, "mapping")
    p.shot("refused-mappings")
    # the other pages' checks: the log directory, a tag's library, the password pair
    p.tab("debugging")
    p.type("debugging-LogFilePath", WORK + "/no/such/dir")
    before = journal()
    p.click("debugging-apply")
    message = "The path specified for the log file directory is not a valid directory name"
    assert until(lambda: message in p.alert("debugging")), p.alert("debugging")
    unchanged(before, "log directory")
    p.tab("tags")
    p.click("tags-tags-add")
    p.type("tag-name", "VSX_GONE")
    p.type("tag-libraryPath", WORK + "/no/such/library.so")
    before = journal()
    p.click("tag-ok")
    message = "The Library DLL you have specified does not exist."
    assert until(lambda: message in p.find("#modal-alerts").text), p.find("#modal-alerts").text
    unchanged(before, "tag")
    p.shot("refused-tag")
    p.click("tag-cancel")
    p.tab("datasources")
    until(lambda: p.finds("#datasources-datasources tbody tr"))
    p.finds("#datasources-datasources tbody tr")[0].click()
    p.click("datasources-datasources-settings")
    until(lambda: p.finds("#datasource-settings"))
    p.type("datasource-settings-password", "one")
    p.type("datasource-settings-confirm", "two")
    before = journal()
    p.click("datasource-settings-ok")
    message = "Password fields are not the same. Please try typing them again"
    assert until(lambda: message in p.find("#modal-alerts").text), p.find("#modal-alerts").text
    unchanged(before, "password pair")
    p.click("datasource-settings-cancel")


def case_commands_at_once(p):
    """The mail logs viewed and cleared after the question; a data source added and deleted; a tag deleted."""
    mail = WORK + "/mail"
    os.makedirs(mail + "/LOG", exist_ok=True)
    for name in ("ERRORS.LOG", "MESSAGES.LOG"):
        with open(mail + "/LOG/" + name, "w") as log:
            log.write("a line of %s\n" % name)
    store("Mail", "BaseDirectory", mail)
    status, answer = ctl("tag", "add", "VSX_BYE", "--library", os.environ["VS_TAG_LIBRARY"])
    assert status == 0, answer
    p.open()
    p.tab("mail")
    p.click("mail-view-log-errors")
    assert until(lambda: "a line of ERRORS.LOG" in p.find(".vs-log").text)
    p.shot("mail-view-log")
    p.d.switch_to.active_element.send_keys(Keys.ESCAPE)
    # button | answer | error log after | message log after
    cases = [("mail-clear-log-messages", "modal-no", "a line of ERRORS.LOG\n", "a line of MESSAGES.LOG\n"),
             ("mail-clear-log-errors", "modal-yes", "", "a line of MESSAGES.LOG\n")]
    for clear, choice, errors, messages in cases:
        p.click(clear)
        assert "Are you sure you wish to clear the mail log file?" in p.find("#modal").text
        p.click(choice)
        assert open(mail + "/LOG/ERRORS.LOG").read() == errors, (clear, choice)
        assert open(mail + "/LOG/MESSAGES.LOG").read() == messages, (clear, choice)
    p.tab("datasources")
    p.click("datasources-datasources-add")
    p.type("datasource-add-name", "orders")
    p.type("datasource-add-driver", "SQLite3")
    p.click("datasource-add-ok")
    odbc_ini = os.path.join(os.environ["ODBCSYSINI"], "odbc.ini")
    assert "[orders]" in open(odbc_ini).read(), open(odbc_ini).read()
    assert until(lambda: "orders" in p.find("#datasources-datasources").text)
    [r for r in p.finds("#datasources-datasources tbody tr") if r.text == "orders"][0].click()
    p.click("datasources-datasources-delete")
    p.click("datasource-delete-yes")
    assert "[orders]" not in open(odbc_ini).read()
    assert until(lambda: "orders" not in p.find("#datasources-datasources").text)
    p.tab("tags")
    [r for r in p.finds("#tags-tags tbody tr") if "VSX_BYE" in r.text][0].click()
    p.click("tags-tags-delete")
    p.click("tag-delete-yes")
    assert "VSX_BYE" not in [t["name"] for t in ctl("show", "tags")[1]["values"]["tags"]]
    assert until(lambda: "VSX_BYE" not in p.find("#tags-tags").text)


def case_service_commands(p):
    """The Server tab shows the service's state and starts and stops it, offering what vestrelctl offers."""
    p.open()
    p.tab("server")
    # state | command clicked | state after
    cases = [("stopped", "service-start", "running"), ("running", "service-restart", "running"),
             ("running", "service-stop", "stopped")]
    for before, command, after in cases:
        assert until(lambda: before in p.find("#service-state").text), (before, p.find("#service-state").text)
        status, answer = ctl("service", "status")
        for verb in ("start", "stop", "restart"):
            enabled = p.find("#service-" + verb).get_attribute("disabled") is None
            assert enabled == answer[verb], (before, verb, enabled, answer)
        p.click(command)
        assert until(lambda: ctl("service", "status")[1]["state"] == after), (command, ctl("service", "status"))
    assert until(lambda: "stopped" in p.find("#service-state").text)
    p.shot("server-service")


def case_conflict_choices(p):
    """A value changed with vsreg while the page is open: the box, then each choice's stored result."""
    # choice | MaxRequests stored after | MaxSeconds stored after
    cases = [("cancel", "77", "60"), ("keep-theirs", "77", "45"), ("overwrite", "30", "45")]
    for choice, requests, seconds in cases:
        store("Server", "MaxRequests", "20")
        store("Server", "MaxSeconds", "60")
        p.open()
        p.tab("server")
        p.type("server-MaxRequests", "30")
        p.type("server-MaxSeconds", "45")
        store("Server", "MaxRequests", "77")
        p.click("server-apply")
        box = until(lambda: p.finds("#conflict"))
        assert box, "no conflict box (%s): %s" % (choice, p.alert("server"))
        text = p.find("#conflicts").text
        assert "MaxRequests" in text and "77" in text and "vsreg" in text, text
        if choice == "cancel":
            p.shot("conflict")
        p.click("conflict-" + choice)
        assert until(lambda: stored("Server", "MaxRequests") == requests and stored("Server", "MaxSeconds") == seconds), \
            (choice, stored("Server", "MaxRequests"), stored("Server", "MaxSeconds"))
        time.sleep(0.5)
        assert stored("Server", "MaxRequests") == requests and stored("Server", "MaxSeconds") == seconds, choice
        if choice == "cancel":
            # the page keeps what was typed, and Apply is still there
            assert p.find("#server-MaxRequests").get_attribute("value") == "30"
        else:
            # the tab reads the store again
            assert until(lambda: p.find("#server-MaxRequests").get_attribute("value") == requests), choice


def case_tag_conflict_choices(p):
    """A tag changed with vsreg while its dialog is open: the conflict box, then each choice's stored result."""
    tag = "CustomTags\\VSX_TWICE"
    # choice | description stored after
    cases = [("cancel", "theirs"), ("keep-theirs", "theirs"), ("overwrite", "ours")]
    for choice, description in cases:
        ctl("tag", "delete", "VSX_TWICE")
        status, answer = ctl("tag", "add", "VSX_TWICE", "--library", os.environ["VS_TAG_LIBRARY"], "--description", "first")
        assert status == 0, answer
        p.open()
        p.tab("tags")
        [r for r in p.finds("#tags-tags tbody tr") if "VSX_TWICE" in r.text][0].click()
        p.click("tags-tags-settings")
        p.type("tag-description", "ours")
        store(tag, "Description", "theirs")
        p.click("tag-ok")
        assert until(lambda: p.finds("#conflict")), "no conflict box (%s): %s" % (choice, p.find("#modal-root").text)
        assert "theirs" in p.find("#conflict").text and "vsreg" in p.find("#conflict").text
        p.click("conflict-" + choice)
        assert stored(tag, "Description") == description, (choice, stored(tag, "Description"))


def case_undo_in_history(p):
    """Undo of a change set in History puts the values back."""
    store("Server", "MaxSeconds", "60")
    p.open()
    p.tab("server")
    p.type("server-MaxSeconds", "300")
    p.click("server-apply")
    assert until(lambda: stored("Server", "MaxSeconds") == "300")
    status, journal = ctl("history")
    newest = journal["entries"][0]["changeSet"]
    assert journal["entries"][0]["program"] == "vestrelctl", journal["entries"][0]
    p.tab("history")
    until(lambda: p.finds("#undo-" + newest))
    assert "300" in p.find("#set-" + newest).text
    p.shot("history-before-undo")
    p.click("undo-" + newest)
    assert until(lambda: stored("Server", "MaxSeconds") == "60"), stored("Server", "MaxSeconds")
    assert until(lambda: "was undone" in p.alert("history")), p.alert("history")
    assert until(lambda: p.find("#server-MaxSeconds").get_attribute("value") == "60")


def case_keyboard_narrow_and_dark(p):
    """The tabs with the arrow keys, a save with the keyboard alone, a narrow window, the dark style."""
    store("Server", "MaxRequests", "25")
    p.open()
    p.tab("datasources")
    focused = p.d.switch_to.active_element
    for expected in ("server", "debugging", "mail"):
        focused.send_keys(Keys.ARROW_RIGHT)
        focused = p.d.switch_to.active_element
        assert focused.get_attribute("id") == "tab-" + expected, focused.get_attribute("id")
    focused.send_keys(Keys.ARROW_LEFT, Keys.ARROW_LEFT)
    assert p.d.switch_to.active_element.get_attribute("id") == "tab-server"
    # Tab to the first field of the panel, type, Tab to Apply, Enter
    p.d.switch_to.active_element.send_keys(Keys.TAB)
    for _ in range(20):
        if p.d.switch_to.active_element.get_attribute("id") == "server-MaxRequests":
            break
        p.d.switch_to.active_element.send_keys(Keys.TAB)
    field = p.d.switch_to.active_element
    assert field.get_attribute("id") == "server-MaxRequests"
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("26")
    for _ in range(20):
        p.d.switch_to.active_element.send_keys(Keys.TAB)
        if p.d.switch_to.active_element.get_attribute("id") == "server-apply":
            break
    p.d.switch_to.active_element.send_keys(Keys.ENTER)
    assert until(lambda: stored("Server", "MaxRequests") == "26"), stored("Server", "MaxRequests")
    p.d.set_window_size(380, 800)
    p.open()
    p.tab("mappings")
    width = p.d.execute_script("return document.documentElement.scrollWidth")
    assert width <= 380, "the page is %d px wide in a 380 px window" % width
    p.shot("narrow-mappings")
    p.d.execute_script("localStorage.setItem('shell:style', 'dark')")
    p.open()
    assert "pf-theme-dark" in p.find("html").get_attribute("class")
    p.tab("server")
    p.shot("dark-server")
    p.d.set_window_size(1200, 900)
    p.d.execute_script("localStorage.removeItem('shell:style')")


def case_in_the_shell(p):
    """The page is listed as Vestrel among the shell's tools and opens there."""
    p.d.get(os.environ["VS_COCKPIT_SHELL"] + "vestrel")
    frame = browser.wait_css(p.d, "iframe[name='cockpit1:localhost/vestrel']", 60)
    assert until(lambda: [a for a in p.finds("nav a") if a.text.strip() == "Vestrel"], 30), "no Vestrel in the menu"
    p.d.switch_to.frame(frame)
    browser.wait_css(p.d, "body[data-loaded='true']")
    p.d.switch_to.default_content()
    p.shot("shell")


def store_rights(reader):
    """The store's rights as installed: the group staff changes it, the group
    reader reads it through its ACL (also of the side files made later)."""
    registry = os.environ["VESTREL_REGISTRY_DIR"]
    files = [os.path.join(registry, name) for name in os.listdir(registry)]
    subprocess.run(["setfacl", "-b", registry] + files, check=True)
    subprocess.run(["chgrp", "-R", "staff", registry], check=True)
    os.chmod(registry, 0o2770)
    for name in files:
        os.chmod(name, 0o660)
    subprocess.run(["setfacl", "-m", "g:%s:r-x,d:g:%s:r--" % (reader, reader), registry], check=True)
    subprocess.run(["setfacl", "-m", "g:%s:r--" % reader] + files, check=True)


WRITERS = "Changing the store needs membership in the group staff"


def case_reader_sees_values_read_only(p):
    """A user who may read but not write sees the values read-only, with why and
    which group may change them, and meets no Apply nor Undo."""
    store("Server", "MaxRequests", "33")
    os.makedirs(WORK + "/www/docs", exist_ok=True)
    store("Templates", "/docs/", WORK + "/www/docs")
    store_rights(os.environ["VS_COCKPIT_USER"])
    status, answer = ctl_as_page_user("show", "server")
    assert status == 0 and answer["values"]["MaxRequests"] == 33, (status, answer)
    before = journal()
    p.open()
    for tab, field in (("server", "#server-MaxRequests"), ("debugging", "#debugging-AdminEMail"), ("mail", "#mail-Timeout")):
        p.tab(tab)
        panel = p.find("#panel-" + tab).text
        assert until(lambda: "not change it" in p.find("#panel-" + tab).text), (tab, panel)
        assert WRITERS + ", reading it membership in %s or staff" % os.environ["VS_COCKPIT_USER"] in panel, (tab, panel)
        assert "next login" in panel, (tab, panel)
        # (the service's state, which this user may not query on the tests' bus, is the Server tab's alert)
        assert "store" not in p.alert(tab), (tab, p.alert(tab))
        assert p.find(field).get_attribute("readonly") is not None, (tab, field)
        assert p.find("#%s-apply" % tab).get_attribute("disabled") is not None, tab
    assert p.find("#server-MaxRequests").get_attribute("value") == "33"
    p.tab("mappings")
    assert until(lambda: "/docs/" in p.find("#mappings-mappings").text), p.find("#panel-mappings").text
    assert "not change it" in p.find("#panel-mappings").text
    p.tab("tags")
    assert p.find("#tags-tags-add").get_attribute("disabled") is not None
    p.tab("history")
    assert until(lambda: p.finds("#history-table tbody tr button")), p.find("#panel-history").text
    assert all(b.get_attribute("disabled") is not None for b in p.finds("#history-table button"))
    p.tab("server")
    p.shot("reader-server")
    unchanged(before, "reader's page")


def case_stranger_told_which_group(p):
    """A user who may not read is told so and which group may read; no tab offers Apply."""
    store("Server", "MaxRequests", "33")
    store_rights("adm")
    p.open()
    for tab in ("server", "mappings", "history"):
        p.tab(tab)
        assert until(lambda: p.find("#alerts-" + tab).text), tab
        text = p.find("#alerts-" + tab).text
        assert "You may not read the Vestrel configuration" in text and "denied" in text, (tab, text)
        assert WRITERS + ", reading it membership in adm or staff" in text and "next login" in text, (tab, text)
        assert "vestrel-readers" not in text, (tab, text)
        assert not p.finds("#%s-apply" % tab), tab
    p.tab("server")
    p.shot("stranger-server")


def ctl_as_page_user(*args):
    """vestrelctl as the user the bridge runs as."""
    user = os.environ["VS_COCKPIT_USER"]
    done = subprocess.run(["setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "--",
                           "vestrelctl", "--json"] + list(args), capture_output=True, text=True)
    return done.returncode, json.loads(done.stdout or "{}")


UNPRIVILEGED_CASES = [case_reader_sees_values_read_only, case_stranger_told_which_group]
CASES = [case_tabs_show_the_store, case_saves_are_what_vsreg_finds, case_refused_checks_write_nothing, case_commands_at_once,
         case_service_commands,
         case_conflict_choices, case_tag_conflict_choices, case_undo_in_history, case_keyboard_narrow_and_dark, case_in_the_shell]


def main():
    failures = 0
    driver = browser.start()
    try:
        page = Page(driver)
        for case in (UNPRIVILEGED_CASES if os.environ.get("VS_COCKPIT_USER") else CASES):
            try:
                case(page)
                print("PASS", case.__name__)
            except Exception:
                failures += 1
                print("FAIL", case.__name__)
                traceback.print_exc(file=sys.stdout)
                page.shot("failed-" + case.__name__)
                for entry in driver.get_log("browser"):
                    print("  browser:", entry.get("message"))
    finally:
        driver.quit()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: GPL-3.0-or-later
"""The timing of bench/cockpit-page.sh, inside tests/contrib/cockpit/cockpit-env.sh.
Each load is timed in the page: from the start of its navigation to the
moment it shows everything (performance.now() when the condition holds)."""
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "contrib", "cockpit"))
import browser  # noqa: E402

count, rounds, units = (int(a) for a in sys.argv[1:4])
work = os.environ["VS_WORK"]

# COUNT mappings in one import, COUNT data sources in odbc.ini.
os.makedirs(work + "/www", exist_ok=True)
with open(work + "/mappings.reg", "w") as reg:
    reg.write("Windows Registry Editor Version 5.00\n\n")
    reg.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\Templates]\n")
    for i in range(count):
        reg.write('"/site%04d/"="%s/www"\n' % (i, work))
subprocess.run(["vsreg", "import", work + "/mappings.reg"], check=True, stdout=subprocess.DEVNULL)
odbc = os.environ["ODBCSYSINI"]
with open(odbc + "/odbcinst.ini", "w") as f:
    f.write("[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n")
with open(odbc + "/odbc.ini", "w") as f:
    for i in range(count):
        f.write("[DSN%d]\nDriver=SQLite3\nDescription=Data source number %d\nDatabase=/srv/db/%d.db\n\n" % (i, i, i))

# No eval under the console's content security policy: the condition is a
# selector that must match and one whose matches are counted.
WAIT = """
const [ready, rows, least, done] = arguments;
(function poll() {
    if (document.querySelector(ready) && document.querySelectorAll(rows).length >= least) done(performance.now());
    else requestAnimationFrame(poll);
})();
"""
pages = {
    "Vestrel page": (os.environ["VS_COCKPIT_URL"], ("body[data-loaded='true']",
                                                      "#mappings-mappings tbody tr, #datasources-datasources tbody tr", 2 * count)),
    "Services page": (os.environ["VS_COCKPIT_SHELL"] + "cockpit/@localhost/system/services.html",
                      ("body", "#services-list tbody tr", units + 1)),
}
driver = browser.start()
driver.set_script_timeout(120)
times = {name: [] for name in pages}
try:
    for name, (url, condition) in pages.items():  # one load each first: the browser's caches
        driver.get(url)
        driver.execute_async_script(WAIT, *condition)
    for _ in range(rounds):
        for name, (url, condition) in pages.items():
            driver.get("about:blank")
            driver.get(url)
            times[name].append(driver.execute_async_script(WAIT, *condition))
finally:
    driver.quit()
median = {name: statistics.median(values) for name, values in times.items()}
for name, ms in median.items():
    print(f"{name:14} {ms:8.1f} ms (median of {rounds}; min {min(times[name]):.1f}, max {max(times[name]):.1f})")
print(f"{count} mappings, {count} data sources in odbc.ini; the Services page lists {units + 1} services")
print(f"ratio Vestrel / Services: {median['Vestrel page'] / median['Services page']:.2f}")

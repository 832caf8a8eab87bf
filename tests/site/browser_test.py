#!/usr/bin/env python3
"""The exported web site in a real browser: headless Chromium, driven
through chromedriver over the WebDriver protocol (HTTP and JSON, Python's
standard library only).

    browser_test.py TOOL SAMPLE ARTIFACTS

exports SAMPLE (a knowledge-base JSON file) and a small fixture with
non-ASCII texts with TOOL, opens the pages from file:// addresses, searches
through the address and the search box, and checks what shows. Screenshots
of the index and of one code page at 1280 and 390 pixels width go into
ARTIFACTS (the environment variable TEVO_ARTIFACTS, when set, wins).
Exits 77 (skipped) when chromium or chromedriver is missing.
"""
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unicodedata
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

SKIP = 77
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

FIXTURE = {
    "format": "tevo-knowledge-base",
    "version": 1,
    "errors": [
        {"code": "TC-1", "title": "ÜBERHITZUNG des Heizblocks", "model": "Thermo",
         "description": "Die Temperatur des Heizblocks liegt über dem Grenzwert.", "kind": 1,
         "model_type": 1, "steps": ["Gerät ausschalten.", "Lüfter prüfen."]},
        {"code": "TC-2", "title": "Sensor in der Straße", "model": "Thermo",
         "description": "Ein ΟΔΟΣ-Fühler meldet nichts.", "kind": 1, "model_type": 1, "steps": []},
        {"code": "TC-3", "title": "Lamp test", "model": "Other", "description": "Plain text.",
         "kind": 2, "model_type": 2, "steps": ["Run the lamp test."]},
    ],
    "functions": [],
}


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def code_page(code):
    """The path of the page of a code that needs no escape: codes/XY/CODE.html,
    XY the 64-bit FNV-1a hash of the name in lower case folded to a byte."""
    check(re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9-]*", code), f"code_page takes plain codes only: {code!r}")
    value = 0xcbf29ce484222325
    for byte in code.lower().encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    value ^= value >> 32
    value ^= value >> 16
    value ^= value >> 8
    return f"codes/{value & 0xFF:02X}/{code}.html"


# --- the rule of `tevo-repo search` (which search.js follows), written again
# here as the oracle
def fold(word):
    return unicodedata.normalize("NFC", word.casefold())


def words(text):
    found, current = [], ""
    for c in text:
        category = unicodedata.category(c)
        if category[0] in "LM" or category == "Nd":
            current += c
        elif current:
            found.append(fold(current))
            current = ""
    if current:
        found.append(fold(current))
    return found


def record_texts(record):
    return [record["code"], record["title"], record["model"], record["description"], *record["steps"]]


def terms_of(query):
    # Blanks and quotes separate terms; a quoted phrase is one term, and so
    # are words joined by punctuation.
    raw = []
    for i, part in enumerate(query.split('"')):
        raw.extend([part] if i % 2 else part.split())
    return [words(term) for term in raw if words(term)]


def expected_codes(records, query):
    def term_in(term, text_words):
        n = len(term)
        return any(text_words[s:s + n - 1] == term[:-1] and text_words[s + n - 1].startswith(term[-1])
                   for s in range(len(text_words) - n + 1))

    terms = terms_of(query)
    return [r["code"] for r in records
            if all(any(term_in(t, words(text)) for text in record_texts(r)) for t in terms)]


# --- WebDriver over HTTP
class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise Failed(f"WebDriver {method} {path}: {error.read().decode(errors='replace')}") from None

    def start(self, chromium):
        args = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1280,900",
                "--no-first-run", "--disable-extensions"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": {"binary": chromium, "args": args}}}})
        self.session = value["sessionId"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def go(self, url):
        self.call("POST", self.s("/url"), {"url": url})

    def run(self, script, *args):
        return self.call("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def settled(self, what):
        # The search loads its index asynchronously; the form says when it
        # has shown its results.
        deadline = time.monotonic() + 30
        while self.run("return document.getElementById('filters').dataset.state") != "done":
            check(time.monotonic() < deadline, f"{what}: the search did not finish")
            time.sleep(0.02)

    def find(self, css):
        return self.call("POST", self.s("/element"), {"using": "css selector", "value": css})[ELEMENT]

    def type_into(self, css, text):
        element = self.find(css)
        self.call("POST", self.s(f"/element/{element}/clear"), {})
        self.call("POST", self.s(f"/element/{element}/value"), {"text": text})

    def window_width(self, width, height):
        self.call("POST", self.s("/window/rect"), {"width": width, "height": height})

    def screenshot(self, path):
        path.write_bytes(base64.b64decode(self.call("GET", self.s("/screenshot"))))

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", self.s(""))
            except (Failed, OSError):
                pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def export_site(tool, knowledge_base, work, name):
    repository = work / f"{name}.db"
    for args in (["import", str(knowledge_base)], ["export", "--format", "html", str(work / name)]):
        result = subprocess.run([tool, "-r", str(repository), *args], capture_output=True, text=True,
                                timeout=120)
        check(result.returncode == 0, f"tevo-repo {' '.join(args)}: exit {result.returncode}: {result.stderr}")
    return work / name


VISIBLE_CODES = """
return Array.from(document.querySelectorAll('#records tbody tr'))
    .filter(row => !row.hidden && row.getClientRects().length > 0)
    .map(row => row.cells[0].textContent);
"""


def index_url(site, query=None):
    url = (site / "index.html").as_uri()
    return url if query is None else url + "?q=" + urllib.parse.quote_plus(query)


def check_search(driver, site, records, query, how):
    driver.settled(f"{how} {query!r}")
    codes = driver.run(VISIBLE_CODES)
    want = expected_codes(records, query)
    check(codes == want, f"{how} {query!r}: rows {codes}, expected {want}")
    box = driver.run("return document.getElementById('q').value")
    check(box == query, f"{how} {query!r}: the box holds {box!r}")
    return codes


def typed(driver, site, records, query):
    driver.type_into("#q", query)
    codes = check_search(driver, site, records, query, "typed")
    search = driver.run("return location.search")
    want = "?" + urllib.parse.urlencode({"q": query}) if query else ""
    check(search == want, f"typed {query!r}: location.search is {search!r}, expected {want!r}")
    return codes


def test_sample(driver, site, records, artifacts):
    # The query of the address.
    driver.go(index_url(site, "lamp"))
    lamp = check_search(driver, site, records, "lamp", "address")
    check(0 < len(lamp) < len(records), f"'lamp' shows {len(lamp)} of {len(records)} rows")
    check(driver.run("return document.getElementById('filters').hidden") is False, "the filters stay hidden")

    # Typed queries, the address following them.
    typed(driver, site, records, "pump stall")
    intensity = typed(driver, site, records, "INTENSITY")
    check(intensity, "'INTENSITY' matches nothing")
    # A part of a word that does not start it matches nothing.
    check(typed(driver, site, records, "ntensity") == [], "'ntensity' matches a row")
    phrase = typed(driver, site, records, '"lamp check"')
    reversed_phrase = typed(driver, site, records, '"check lamp"')
    check(phrase != reversed_phrase or not phrase, "a phrase matched in either order")
    typed(driver, site, records, "")
    driver.settled("the empty query")
    check(len(driver.run(VISIBLE_CODES)) == len(records), "an empty query hides rows")

    # The model filter, also in the address.
    model = records[-1]["model"]
    driver.run("""const s = document.getElementById('model');
                  s.value = '=' + arguments[0]; s.dispatchEvent(new Event('change'));""", model)
    driver.settled("the model filter")
    codes = driver.run(VISIBLE_CODES)
    want = [r["code"] for r in records if r["model"] == model]
    check(codes == want, f"model {model!r}: rows {codes}, expected {want}")
    query = urllib.parse.parse_qs(driver.run("return location.search")[1:])
    check(query.get("model") == [model], f"the address does not carry the model: {query}")
    driver.go(index_url(site) + "?" + urllib.parse.urlencode({"model": model, "q": "lamp"}))
    driver.settled("model and query from the address")
    want = [c for c in expected_codes(records, "lamp") if c in want]
    check(driver.run(VISIBLE_CODES) == want, f"model and query from the address: expected {want}")

    driver.go(index_url(site))
    driver.window_width(1280, 900)
    driver.screenshot(artifacts / "index-1280.png")
    driver.window_width(390, 844)
    driver.screenshot(artifacts / "index-390.png")
    driver.window_width(1280, 900)

    # A code page: title, steps with their anchors, the model's neighbours.
    same_model = [r for r in records if r["model"] == records[0]["model"]]
    record = same_model[1]
    driver.go((site / code_page(record["code"])).as_uri())
    page = driver.run("""return {
        styled: getComputedStyle(document.body).maxWidth !== 'none',
        title: document.title, h1: document.querySelector('h1').textContent,
        steps: Array.from(document.querySelectorAll('ol.steps li')).map(li => [li.id, li.textContent]),
        prev: document.querySelector('a[rel=prev]') && document.querySelector('a[rel=prev]').textContent,
        next: document.querySelector('a[rel=next]') && document.querySelector('a[rel=next]').textContent};""")
    check(record["title"] in page["title"] and record["code"] in page["title"], f"title {page['title']!r}")
    check(record["title"] in page["h1"], f"heading {page['h1']!r}")
    want = [[f"step-{i + 1}", "#" + step] for i, step in enumerate(record["steps"])]
    check(page["steps"] == want, f"steps {page['steps']}, expected {want}")
    check(same_model[0]["code"] in (page["prev"] or ""), f"previous link {page['prev']!r}")
    check(same_model[2]["code"] in (page["next"] or ""), f"next link {page['next']!r}")
    check(page["styled"], "the code page did not load site.css")
    # The neighbours lie in other folders of codes/: the links lead there.
    driver.run("document.querySelector('a[rel=next]').click()")
    check(driver.run("return location.href") == (site / code_page(same_model[2]["code"])).as_uri(),
          f"the next link leads to {driver.run('return location.href')}")
    check(same_model[2]["title"] in driver.run("return document.title"), "the next code's page did not open")
    driver.go((site / code_page(record["code"])).as_uri())
    driver.screenshot(artifacts / "code-1280.png")
    driver.window_width(390, 844)
    driver.screenshot(artifacts / "code-390.png")
    driver.window_width(1280, 900)


def test_fixture(driver, site):
    records = FIXTURE["errors"]
    cases = [("überhitzung", ["TC-1"]), ("ÜBER", ["TC-1"]), ("hitzung", []), ("strasse", ["TC-2"]),
             ("STRASSE", ["TC-2"]), ("οδος", ["TC-2"]), ("lüfter", ["TC-1"]), ('"lamp test"', ["TC-3"]),
             ('"test lamp"', []),
             # The tool's rules: in a phrase each word but the last is whole;
             # words joined by punctuation are a phrase.
             ('"lam test"', []), ('"lamp te"', ["TC-3"]), ("test-lamp", []), ("lamp-te", ["TC-3"])]
    for query, want in cases:
        driver.go(index_url(site, query))
        driver.settled(f"fixture {query!r}")
        codes = driver.run(VISIBLE_CODES)
        check(codes == want, f"fixture {query!r}: rows {codes}, expected {want}")
        check(expected_codes(records, query) == want, f"the oracle disagrees on {query!r}")


# --- a knowledge base of several listing pages, and what a query loads
PAGE_ROWS = 500     # kListPageRows of HtmlSiteWriter.h
CHUNK_RECORDS = 128  # kChunkRecords
FOLDER_FILES = 1000  # kIndexFolderFiles


def paged_fixture(count):
    # Each record has words of its own (so the word index has several
    # shards) and a word that every record shares.
    errors = []
    for i in range(count):
        own = " ".join(f"u{i:04d}x{k}" for k in range(6))
        errors.append({"code": f"P-{i:04d}", "title": f"Paged record {i} common", "model": f"M{i % 7}",
                       "description": own, "kind": 1 + i % 3, "model_type": 1, "steps": []})
    return {"format": "tevo-knowledge-base", "version": 1, "errors": errors, "functions": []}


# The files of the search index that the page loaded: it marks each
# ("load search/d/3.js"), as browsers keep no resource timing of file://.
LOADED = """
return performance.getEntriesByType('mark').map(e => e.name)
    .filter(name => name.startsWith('load ')).map(name => name.slice(5));
"""


def index_file(kind, number):
    """The path of a numbered file of the search index, in its folder."""
    return f"search/{kind}/{number // FOLDER_FILES}/{number}.js"


def shard_of(site, word):
    text = (site / "search" / "manifest.js").read_text(encoding="utf-8")
    manifest = json.loads(text[text.index("{"):text.rindex("}") + 1])
    # Code point order, as the index's UTF-8 bytes.
    firsts = [s.encode() for s in manifest["shards"]]
    check(len(firsts) > 2, f"the fixture's word index has {len(firsts)} shards; the test needs several")
    return max(i for i, first in enumerate(firsts) if first <= word.encode() or i == 0)


def test_paging(driver, site, records):
    codes = [r["code"] for r in records]
    driver.go(index_url(site))
    driver.settled("the paged index")
    check(driver.run(VISIBLE_CODES) == codes[:PAGE_ROWS], "index.html does not show the first page")
    links = driver.run("""return Array.from(document.querySelectorAll('#pages a'))
        .map(a => [a.getAttribute('href'), a.textContent]);""")
    pages = (len(records) + PAGE_ROWS - 1) // PAGE_ROWS
    want = [[f"list/{p + 1}.html", f"{codes[p * PAGE_ROWS]} to {codes[min(len(codes), (p + 1) * PAGE_ROWS) - 1]}"]
            for p in range(pages)]
    check(links == want, f"the page links are {links}, expected {want}")
    check(driver.run(LOADED) == [], "the index without a query loads the search index")

    driver.go((site / "list" / "2.html").as_uri())
    check(driver.run(VISIBLE_CODES) == codes[PAGE_ROWS:2 * PAGE_ROWS], "list/2.html does not show the second page")
    rel = driver.run("""return [document.querySelector('a[rel=prev]').getAttribute('href'),
                                document.querySelector('a[rel=next]').getAttribute('href')];""")
    check(rel == ["1.html", "3.html"], f"list/2.html links {rel}")
    href = driver.run("return document.querySelector('#records a').getAttribute('href')")
    check(href == f"../{code_page(codes[PAGE_ROWS])}", f"a row of list/2.html links {href!r}")


def test_shard_loading(driver, site, records):
    # A rare word: its shard, the chunk of its record, nothing else.
    for at in (3, 700, len(records) - 1):
        word = f"u{at:04d}x3"
        driver.go(index_url(site, word))
        driver.settled(f"the rare word {word}")
        check(driver.run(VISIBLE_CODES) == [records[at]["code"]], f"{word!r} shows the wrong rows")
        loaded = sorted(driver.run(LOADED))
        # One word: the lookup settles it, no texts are loaded.
        want = sorted(["search/manifest.js", index_file("d", shard_of(site, word)),
                       index_file("r", at // CHUNK_RECORDS)])
        check(loaded == want, f"{word!r} loaded {loaded}, expected only {want}")

    # A word of every record: the first chunk gives the first page of
    # results, and nothing past it is loaded.
    driver.go(index_url(site, "common"))
    driver.settled("the common word")
    shown = driver.run(VISIBLE_CODES)
    check(shown == [r["code"] for r in records[:len(shown)]] and len(shown) >= 50,
          f"'common' shows {len(shown)} rows: {shown[:5]}...")
    chunks = sorted(name for name in driver.run(LOADED) if name.startswith(("search/r/", "search/t/")))
    check(chunks == [index_file("r", 0), index_file("t", 0)], f"'common' loaded the chunks {chunks}")
    check(driver.run("return document.getElementById('more-results').hidden") is False,
          "'common' offers no more results")

    # A filter and a rare word go by the word's records, the filter checked
    # in their rows: no texts.
    for model, want in (("M3", []), ("M4", ["P-0900"])):
        driver.go(index_url(site) + "?" + urllib.parse.urlencode({"model": model, "q": "u0900x1"}))
        driver.settled("a filter and a word")
        check(driver.run(VISIBLE_CODES) == want, f"{model} and u0900x1 (of M4) show the wrong rows")
        chunks = [name for name in driver.run(LOADED) if name.startswith(("search/r/", "search/t/"))]
        check(chunks == [index_file("r", 900 // CHUNK_RECORDS)], f"the filtered query loaded the chunks {chunks}")

    # A filter alone: its records' rows, in order.
    driver.go(index_url(site) + "?" + urllib.parse.urlencode({"model": "M5"}))
    driver.settled("the filter alone")
    want = [r["code"] for r in records if r["model"] == "M5"][:100]
    check(driver.run(VISIBLE_CODES) == want, "the filter M5 alone shows the wrong rows")
    check(not [n for n in driver.run(LOADED) if n.startswith("search/t/")], "the filter alone loaded texts")


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tool, sample = sys.argv[1], Path(sys.argv[2])
    artifacts = Path(os.environ.get("TEVO_ARTIFACTS") or sys.argv[3])
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        print("skipped: chromium and chromedriver are needed (scripts/install-deps with TEVO_BROWSER_TESTS=1)")
        return SKIP
    artifacts.mkdir(parents=True, exist_ok=True)
    records = json.loads(sample.read_text(encoding="utf-8"))["errors"]
    with tempfile.TemporaryDirectory() as temporary:
        work = Path(temporary)
        sample_site = export_site(tool, sample, work, "sample")
        (work / "fixture.json").write_text(json.dumps(FIXTURE, ensure_ascii=False), encoding="utf-8")
        fixture_site = export_site(tool, work / "fixture.json", work, "fixture")
        paged = paged_fixture(1200)
        (work / "paged.json").write_text(json.dumps(paged), encoding="utf-8")
        paged_site = export_site(tool, work / "paged.json", work, "paged")

        port = free_port()
        driver_process = subprocess.Popen([chromedriver, f"--port={port}"], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        driver = WebDriver(port)
        try:
            deadline = time.monotonic() + 30
            while True:
                try:
                    if driver.call("GET", "/status").get("ready"):
                        break
                except (OSError, Failed):
                    pass
                check(time.monotonic() < deadline, "chromedriver did not start")
                time.sleep(0.2)
            driver.start(chromium)
            test_sample(driver, sample_site, records, artifacts)
            test_fixture(driver, fixture_site)
            test_paging(driver, paged_site, paged["errors"])
            test_shard_loading(driver, paged_site, paged["errors"])
        except Failed as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
        finally:
            driver.quit()
            driver_process.terminate()
            try:
                driver_process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                driver_process.kill()
    print(f"passed; screenshots in {artifacts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

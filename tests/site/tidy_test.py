#!/usr/bin/env python3
"""Every page of the exported web site is valid HTML by tidy's judgement.

    tidy_test.py TOOL SAMPLE

exports SAMPLE (a knowledge-base JSON file), a fixture of hostile codes
and texts and one of several listing pages with TOOL, and runs `tidy
-errors -quiet` on each page (of the paged one: index.html and the
listing's pages); any error or warning fails. Exits 77 (skipped) when tidy is missing.
"""
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = 77


def hostile_fixture():
    errors = []

    def add(code, title="t", description="d", model="M", steps=("a \"quoted\" 'step' & <b>more</b>",)):
        errors.append({"code": code, "title": title, "model": model, "description": description, "kind": 1,
                       "model_type": 1, "steps": list(steps)})

    add("../x")
    add("a/b")
    add("<script>alert(1)</script>", title="<script>alert(1)</script>")
    add({"hex": "610062"}, title={"hex": "4e00554c"})
    add({"hex": "ff41"}, title={"hex": "c328ff"}, model={"hex": "fe"})
    add(".", description="z" * (1 << 20))
    add("..", steps=())
    add("Case")
    add("CASE")
    add("y" * 300)
    add("", title="")
    add("CON", steps=("\u0001control", "\u0085next line", "line\nbreak", "\ufffe"))
    return {"format": "tevo-knowledge-base", "version": 1, "errors": errors,
            "functions": [{"name": "<i>f</i>", "title": "\"f\"", "description": "", "type": 1, "use_count": 0}]}


def paged_fixture(count):
    # Enough records for several pages of the listing, with codes that need
    # escaping at the pages' edges (the index links to pages by their codes).
    errors = [{"code": f"<p&{i}>" if i % 500 in (0, 499) else f"P-{i:04d}", "title": f"t {i}", "model": "M",
               "description": "d", "kind": 1, "model_type": 1, "steps": []} for i in range(count)]
    return {"format": "tevo-knowledge-base", "version": 1, "errors": errors, "functions": []}


def export(tool, knowledge_base, work, name):
    repository = work / f"{name}.db"
    for args in (["import", str(knowledge_base)], ["export", "--format", "html", str(work / name)]):
        result = subprocess.run([tool, "-r", str(repository), *args], capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise SystemExit(f"tevo-repo {' '.join(args)}: exit {result.returncode}: {result.stderr}")
    return work / name


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tidy = shutil.which("tidy")
    if not tidy:
        print("skipped: tidy is needed (scripts/install-deps installs it)")
        return SKIP
    tool, sample = sys.argv[1], Path(sys.argv[2])
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as temporary:
        work = Path(temporary)
        (work / "hostile.json").write_text(json.dumps(hostile_fixture()), encoding="utf-8")
        (work / "paged.json").write_text(json.dumps(paged_fixture(1200)), encoding="utf-8")
        sample_site = export(tool, sample, work, "sample")
        hostile_site = export(tool, work / "hostile.json", work, "hostile")
        paged_site = export(tool, work / "paged.json", work, "paged")
        # Every page of the small sites; of the paged one, the index that
        # links to the listing's pages, and those pages.
        pages = [*sorted(sample_site.rglob("*.html")), *sorted(hostile_site.rglob("*.html")),
                 paged_site / "index.html", *sorted((paged_site / "list").glob("*.html"))]
        for page in pages:
            result = subprocess.run([tidy, "-errors", "-quiet", str(page)], capture_output=True, text=True,
                                    errors="replace", timeout=120)
            checked += 1
            report = (result.stdout + result.stderr).strip()
            if result.returncode != 0 or report:
                failures += 1
                print(f"{page.relative_to(work)}: tidy exit {result.returncode}\n{report}")
    if checked == 0:
        print("no page was checked")
        return 1
    print(f"tidy: {checked - failures} of {checked} pages clean")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

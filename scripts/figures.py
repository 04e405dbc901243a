#!/usr/bin/env python3
"""The figures of the docs, written between `<!-- figures: NAME -->` and `<!-- /figures -->`.

  figures.py update|check ROOT

Each NAME has a source: a committed benchmark result (bench/results/*.json), RELEASES, the zip of
build/windows-package, or a configure of a preset whose build steps Ninja counts. `update`
writes every marked block from its source; `check` renders them the same way, writes nothing and
fails when a block differs from what its source gives now.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

MARK = re.compile(r"^<!-- figures: ([a-z0-9-]+) -->$")
END = "<!-- /figures -->"


def fmt(value, digits):
    if value is None:
        return ""
    text = f"{value:.{digits}f}"
    return text


def ns(value):
    """Nanoseconds: one decimal below 100, whole numbers above."""
    if value is None:
        return ""
    return f"{value:.1f}" if value < 100 else f"{value:.0f}"


# ---- Linux: Google Benchmark's JSON


def render_linux_bench(root):
    """The summary penhold_bench printed (medians of the repetitions, ratios between them)."""
    with open(os.path.join(root, "bench/results/linux.json"), encoding="utf-8") as f:
        data = json.load(f)
    context = data["context"]
    meta = data["penhold"]
    rows = parse_table(meta["output"], "case ", 9)
    lines = [
        f"Run of {context.get('date', '?')}: {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz, load average "
        f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}; "
        f"commit {meta.get('commit', '?')[:12]}; `{meta.get('command', '?')}`.",
        "",
        "| case | threads | ns/line | × floor | × spdlog | CPU ns/line | allocations/line |",
        "|---|---|---|---|---|---|---|",
    ]
    for name, threads, nsline, floor, peer, cpu, _cpu_floor, allocs, _per_unit in rows:
        lines.append(f"| `{name}` | {threads} | {ns(float(nsline))} | {dash(floor)} | {dash(peer)} | "
                     f"{ns(float(cpu))} | {allocs} |")
    return lines


def dash(value):
    return "" if value == "-" else value


# ---- Windows: the two benchmarks' own tables, as they printed them under Wine


def windows_result(root):
    with open(os.path.join(root, "bench/results/windows.json"), encoding="utf-8") as f:
        return json.load(f)


def parse_table(text, header_start, columns):
    """Rows of the first table whose header line starts with header_start, to the first blank."""
    rows = []
    inside = False
    for line in text.splitlines():
        if not inside:
            inside = line.startswith(header_start)
            continue
        if not line.strip() or line.startswith("load average"):
            break
        words = line.split()
        figures = words[len(words) - columns + 1 :]
        if len(words) < columns or not all(re.fullmatch(r"-?[0-9.]+|-", w) for w in figures):
            break
        # The name may hold blanks; the figures are the last columns - 1 words.
        rows.append([" ".join(words[: len(words) - columns + 1])] + words[len(words) - columns + 1 :])
    if not rows:
        raise SystemExit(f"figures: no table '{header_start}...' in the benchmark output")
    return rows


def windows_heading(result):
    return (f"Run of {result['date']} under Wine, load average {result['loadavg']}; commit "
            f"{result['commit'][:12]}; `{result['command']}`.")


def render_windows_bench(root):
    result = windows_result(root)
    rows = parse_table(result["output"], "case ", 6)
    lines = [windows_heading(result), "",
             "| case | threads | ns/line | × floor | × spdlog | allocations/line |",
             "|---|---|---|---|---|---|"]
    for name, threads, nsline, floor, peer, allocs in rows:
        value = float(nsline)
        lines.append(f"| `{name}` | {threads} | {ns(value)} | {dash(floor)} | {dash(peer)} | "
                     f"{allocs} |")
    return lines


def render_windows_lockbench(root):
    result = windows_result(root)
    rows = parse_table(result["output"], "lock ", 4)
    titles = ["take and give back, nobody waiting", "hand-over to a sleeping waiter",
              "two threads taking it in turn, per take"]
    lines = ["| lock (ns) | " + " | ".join(titles) + " |", "|---" * (len(titles) + 1) + "|"]
    for name, *values in rows:
        lines.append(f"| {name} | " + " | ".join(ns(float(v)) for v in values) + " |")
    return lines


# ---- The zip's DLLs and programs


def render_dll_sizes(root):
    zips = glob.glob(os.path.join(root, "build/windows-package/packages/*.zip"))
    if len(zips) != 1:
        raise SystemExit("figures: expected one zip in build/windows-package/packages (build it: "
                         "scripts/check-packages.sh zip, or the zip preset); found "
                         f"{len(zips)}")
    sizes = {}
    with zipfile.ZipFile(zips[0]) as archive:
        for info in archive.infolist():
            parts = info.filename.split("/")
            if len(parts) == 3 and parts[1] == "bin" and parts[2]:
                sizes[parts[2]] = info.file_size
    # The debug files are left out: they name the folder the build ran in, so their size moves
    # with it (by whole 512-byte file blocks) while the binaries stay the same.
    lines = [f"`{os.path.basename(zips[0])}`:", "",
             "| file | bytes, stripped |", "|---|---|"]
    for name in sorted(n for n in sizes if not n.endswith(".debug")):
        lines.append(f"| `bin/{name}` | {sizes[name]:,} |".replace(",", " "))
    if len(lines) == 4:
        raise SystemExit("figures: no bin/ files in the zip")
    return lines


# ---- Build steps of the presets, as Ninja counts them


def build_steps(root, preset):
    folder = tempfile.mkdtemp(prefix=f"penhold-steps-{preset}.")
    try:
        configured = subprocess.run(
            ["cmake", "--preset", preset, "-G", "Ninja", "-B", folder], cwd=root,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if configured.returncode != 0:
            raise SystemExit(f"figures: configuring preset {preset} failed:\n{configured.stdout}")
        dry = subprocess.run(["ninja", "-C", folder, "-n"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, check=True).stdout
        counts = re.findall(r"^\[(\d+)/(\d+)\]", dry, re.M)
        if not counts:
            raise SystemExit(f"figures: ninja -n counted no step for preset {preset}")
        return int(counts[-1][1])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


STEP_PRESETS = [
    ("install", "the library and the command (a compiler, CMake and make)"),
    ("native", "with the tests"),
    ("release", "with the tests and the benchmark"),
]


def render_build_steps(root):
    lines = ["| preset | builds | steps |", "|---|---|---|"]
    for preset, what in STEP_PRESETS:
        lines.append(f"| `{preset}` | {what} | {build_steps(root, preset)} |")
    lines += ["", "(Ninja's count, with GoogleTest and Google Benchmark installed; a project that "
              "takes Penhold in builds the libraries' steps alone.)"]
    return lines


# ---- The release the README's FetchContent lines pin


def render_release_pin(root):
    releases = []
    with open(os.path.join(root, "RELEASES"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = re.fullmatch(r"(\d+\.\d+\.\d+\.\d+) ([0-9a-f]{40})", line)
            if not match:
                raise SystemExit(f"figures: RELEASES has a line that is not '<version> <commit>': {line}")
            releases.append(match.groups())
    if not releases:
        raise SystemExit("figures: RELEASES records no release")
    version, commit = max(releases, key=lambda r: tuple(int(p) for p in r[0].split(".")))
    return [
        "<!-- example: fetchcontent.cmake -->",
        "```cmake",
        "include(FetchContent)",
        "FetchContent_Declare(Penhold",
        "    GIT_REPOSITORY https://example.com/penhold.git  # where your Penhold repository lives",
        f"    GIT_TAG {commit}  # release {version}",
        ")",
        "FetchContent_MakeAvailable(Penhold)",
        "target_link_libraries(app PRIVATE Penhold::Penhold Penhold::PenholdC)",
        "```",
    ]


RENDERERS = {
    "linux-bench": render_linux_bench,
    "windows-bench": render_windows_bench,
    "windows-lockbench": render_windows_lockbench,
    "dll-sizes": render_dll_sizes,
    "build-steps": render_build_steps,
    "release-pin": render_release_pin,
}


def process(root, write):
    files = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs/*.md")))
    cache = {}
    differences = []
    seen = set()
    for path in files:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        out = []
        i = 0
        while i < len(lines):
            match = MARK.match(lines[i])
            out.append(lines[i])
            i += 1
            if not match:
                continue
            name = match.group(1)
            if name not in RENDERERS:
                raise SystemExit(f"figures: {path}: no source known for '{name}'")
            seen.add(name)
            end = i
            while end < len(lines) and lines[end] != END:
                if MARK.match(lines[end]):
                    break
                end += 1
            if end == len(lines) or lines[end] != END:
                raise SystemExit(f"figures: {path}: '{name}' has no {END}")
            if name not in cache:
                cache[name] = RENDERERS[name](root)
            rendered = cache[name]
            if lines[i:end] != rendered:
                differences.append((path, name, lines[i:end], rendered))
            out.extend(rendered)
            i = end
        if write:
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(out))
    if not seen:
        raise SystemExit("figures: no marked figures found: nothing checked")
    return differences, seen


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("update", "check"):
        raise SystemExit(__doc__)
    mode, root = sys.argv[1], sys.argv[2]
    differences, seen = process(root, write=(mode == "update"))
    for path, name, old, new in differences:
        print(f"figures: {os.path.relpath(path, root)}: '{name}' "
              f"{'rewritten' if mode == 'update' else 'differs from its source'}")
        if mode == "check":
            import difflib
            for line in difflib.unified_diff(old, new, "in the docs", "from the source", lineterm="", n=1):
                print("    " + line)
    print(f"figures: {len(seen)} kind(s) of figures ({', '.join(sorted(seen))}), "
          f"{len(differences)} block(s) {'rewritten' if mode == 'update' else 'differing'}")
    if mode == "check" and differences:
        print("figures: run scripts/update-figures.sh update (or bench) and commit the result",
              file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

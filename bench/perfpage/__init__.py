"""The parts of bench/perf_page.py."""

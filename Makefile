# The two commands of the quick start, over the CMake presets.
PRESETS := native asan win32
JOBS ?= $(shell nproc)

.PHONY: test demo deps deps-native deps-windows deps-wine build $(addprefix test-,$(PRESETS)) \
  clean fuzz model-long install dist

test: deps
	@status=0; for p in $(PRESETS); do \
	  $(MAKE) --no-print-directory test-$$p || status=1; \
	done; exit $$status

# What each target installs first (scripts/install-deps names the sets):
# the tests everything, the native build only its toolchain and the tool's
# libraries, the Windows build mingw-w64 and what runs it Wine.
deps:
	@scripts/install-deps test
deps-native:
	@scripts/install-deps native
deps-windows:
	@scripts/install-deps windows
deps-wine:
	@scripts/install-deps wine

$(addprefix test-,$(PRESETS)): test-%:
	@echo "== preset $*"
	cmake --preset $* -DXDB_TESTS=ON >/dev/null
	cmake --build --preset $* -j $(JOBS)
	@if [ "$*" = win32 ]; then scripts/wine-prepare; fi
	ctest --preset $* -j $(JOBS)
	@# The native suites again with mapped views turned off, all but the
	@# longest (the tool's), so that both ways through the files stay green.
	@if [ "$*" = native ]; then \
	  echo "== preset native, XDB_MAP_BUDGET=0"; \
	  XDB_MAP_BUDGET=0 ctest --preset native -j $(JOBS) -E '^xdb_tool_test$$'; \
	fi

# Installs the native build under PREFIX: bin/xdb, include/xdb/, lib/ (the
# library, its language libraries, CMake package and pkg-config file), the
# manual page and the README.
PREFIX ?= /usr/local
install: deps-native
	cmake --preset native >/dev/null
	cmake --build --preset native --target xdb_shipped -j $(JOBS)
	cmake --install build/native --prefix "$(PREFIX)"

# Release archives and their checksums in dist/, built from the committed
# tree: a Linux x86-64 tarball and a 32-bit Windows zip.
dist: deps-windows
	scripts/dist

# Builds what the demo runs: the tool and the example hosts.
demo: deps-native
	cmake --preset native >/dev/null
	cmake --build --preset native --target xdb_tool walk_table write_people -j $(JOBS)
	scripts/demo

# Builds the fuzz targets with clang's libFuzzer and runs each for
# FUZZ_SECONDS over a working copy of its seed corpus (fuzz/corpus/).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := dbf_open_fuzz dbt_read_fuzz expr_fuzz date_fuzz mdx_read_fuzz \
  mdx_write_fuzz driver_read_fuzz driver_write_fuzz

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DXDB_FUZZ=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build/fuzz --target xdb_fuzz_targets -j $(JOBS)
	@status=0; for t in $(FUZZ_TARGETS); do \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/artifacts; \
	  dict=; d=fuzz/$${t%%_*}.dict; [ -f $$d ] && dict=-dict=$$d; \
	  build/fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 $$dict \
	    -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/$$t- \
	    build/fuzz/corpus/$$t fuzz/corpus/$$t 2>build/fuzz/$$t.log \
	    || { status=1; tail -n 40 build/fuzz/$$t.log; }; \
	  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units)" build/fuzz/$$t.log | tail -n 2; \
	done; exit $$status

# The long run of the index model test: a million random inserts and
# deletes per kind of tag, with the rate of each.
model-long:
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target xdb_index_test
	XDB_MODEL_STEPS=1000000 build/native/src/xdb_index_test --gtest_filter='Tags/ModelTest.*'

clean:
	rm -rf build demo dist

# The benchmark beside SQLite (not part of test): BENCH_SIZES is a list of
# row counts, BENCH_RUNS the runs of each configuration.
BENCH_SIZES ?= 100000,1000000
BENCH_RUNS ?= 5
comma := ,

.PHONY: bench bench-win32
bench: deps-native
	cmake --preset native >/dev/null
	cmake --build --preset native --target xdb_bench xdb_tool -j $(JOBS)
	@mkdir -p bench/results build/bench-work
	bench/tool-bench build/native build/bench-work --runs $(BENCH_RUNS) $(subst $(comma), ,$(BENCH_SIZES))
	build/native/xdb_bench --sizes "$(BENCH_SIZES)" --runs $(BENCH_RUNS) \
	  --dir build/bench-work --results bench/results --label native

# The same benchmark for 32-bit Windows, run under wine beside SQLite built
# for Windows from its amalgamation (fetched with npm: Debian has none).
bench-win32: deps-wine
	scripts/bench-win32 "$(BENCH_SIZES)" $(BENCH_RUNS)

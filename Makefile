# The two commands of the README: `make demo` and `make test`. Both install
# what a fresh Debian machine lacks (as root), build, then run.
.PHONY: demo test bench soak deps build-release build-debug clean package build-windows test-windows

JOBS ?= $(shell nproc)

deps:
	@tools/install-deps.sh

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

demo: build-release
	tools/demo.sh build/release

# The release build too, so what `make demo` builds is checked with its own
# optimiser warnings.
test: build-debug build-release build-fuzz
	tools/format.sh --check
	$(MAKE) lint-changed
	ctest --preset debug -j $(JOBS)
	fuzz/run.sh build/fuzz smoke
	$(MAKE) test-windows
	@# The one-key start beside xdotool's, as built for users: figures, not a timed test.
	build/release/bench_start build/release --one-key

# The Windows build (mingw-w64), its tests under Wine.
build-windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# Wine now and then never gets a program going (seen about once in twenty
# runs, not tied to one test): cmake/wine-run.sh and wine-session.sh run
# that start once more, and nothing else; the retries are listed at the end.
test-windows: build-windows
	@rm -f build/windows/wine-session/retries
	@status=0; ctest --preset windows -j $(JOBS) || status=$$?; \
	if [ -s build/windows/wine-session/retries ]; then \
	  echo "Wine starts retried in this run:"; cat build/windows/wine-session/retries; fi; \
	exit $$status

bench: build-release build-windows
	tools/bench.sh build/release
	tools/bench-windows.sh build/windows

soak: build-release build-windows
	tools/soak.sh build/release

# build/package/telvanor_<version>_amd64.deb, from a release build of its own.
package: deps
	JOBS=$(JOBS) dist/package.sh

clean:
	rm -rf build

# libFuzzer targets (clang): make fuzz runs each for FUZZ_SECONDS, or until it
# has run FUZZ_RUNS inputs when that is given (make fuzz FUZZ_RUNS=10000000);
# FUZZ_TARGETS picks some (make fuzz FUZZ_TARGETS="replay channel"). What they
# learn stays in build/fuzz/corpus; make fuzz-merge adds what reaches new code
# to the seeds in fuzz/corpus.
.PHONY: fuzz build-fuzz fuzz-merge
FUZZ_SECONDS ?= 600
FUZZ_RUNS ?=
FUZZ_TARGETS ?=

build-fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh build/fuzz $(if $(FUZZ_RUNS),runs=$(FUZZ_RUNS),$(FUZZ_SECONDS)) $(FUZZ_TARGETS)

fuzz-merge: build-fuzz
	fuzz/run.sh build/fuzz merge $(FUZZ_TARGETS)

# build/package/telvanor-<version>-win64.zip and telvanor-<version>-setup.exe
# (NSIS), from the Windows build's two programs.
.PHONY: package-windows
package-windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target telvanor telvanor-send
	dist/windows/package.sh build/windows build/package

# Style and static checks. make format rewrites the C++ sources in git to
# .clang-format; make format-check only lists those that differ. make lint runs
# clang-tidy (.clang-tidy) over every source, make lint-changed over those
# changed since the last tag, or tools/lint-base without one (make test runs
# that: the whole tree takes too long for CI).
.PHONY: format format-check lint lint-changed lint-configure
format: deps
	tools/format.sh

format-check: deps
	tools/format.sh --check

# clang-tidy reads each build's compile_commands.json and needs the sources
# the build generates.
lint-configure: deps
	cmake --preset debug >/dev/null
	cmake --preset windows >/dev/null
	cmake --preset fuzz >/dev/null
	cmake --build build/debug --target platform/x11/KeysymRuns.inc >/dev/null

lint: lint-configure
	tools/lint.py -j $(JOBS)

lint-changed: lint-configure
	tools/lint.py --changed -j $(JOBS)

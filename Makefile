# The two commands of the README: `make run` and `make test` (plus `make bench`).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo

# ccache keeps its cache in the home folder; the base folder makes paths relative so that
# a fresh clone elsewhere reuses it.
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE ?= 5G

.PHONY: run test test-asan bench build deps configure clean fuzz

deps:
	@scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@scripts/install-desktop-entry.sh $(BUILD_DIR)
	@scripts/run-app.sh $(BUILD_DIR)

test: build
	@scripts/run-tests.sh $(BUILD_DIR)

# The whole suite again, built into its own folder with AddressSanitizer and
# UndefinedBehaviorSanitizer. Leak reports stay off: the ones that show come from Qt's and
# fontconfig's own caches kept until exit, and drown the rest. The suppressions file passes over
# Qt's null QPrivateSignal reference alone; every other report stops the test. JOBS limits both the
# build's and the tests' parallel jobs.
ASAN_BUILD_DIR ?= build-asan
test-asan: deps
	@if [ ! -f $(ASAN_BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLMERE_SANITIZE=ON; \
	fi
	@cmake --build $(ASAN_BUILD_DIR) $(if $(JOBS),-j $(JOBS))
	@ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:check_initialization_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/support/ubsan.supp \
	  TEST_JOBS=$(JOBS) scripts/run-tests.sh $(ASAN_BUILD_DIR)

bench: configure
	@cmake --build $(BUILD_DIR) --target benches
	@scripts/run-benches.sh $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)

# The fuzz targets (fuzz/), built with clang, libFuzzer and the sanitizers into their own folder,
# then each run for FUZZ_SECONDS over its corpus in fuzz/corpus/<target>/, which keeps what it
# finds. FUZZ_TARGETS picks some of them (all by default); FUZZ_JOBS runs that many at once.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	@if [ ! -f $(FUZZ_BUILD_DIR)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DQUILLMERE_FUZZ=ON; \
	fi
	@cmake --build $(FUZZ_BUILD_DIR) --target fuzz_targets $(if $(JOBS),-j $(JOBS))
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_TARGETS)

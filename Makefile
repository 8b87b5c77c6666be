# The two commands of the README: `make run` and `make test` (plus `make bench`).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo

# ccache keeps its cache in the home folder; the base folder makes paths relative so that
# a fresh clone elsewhere reuses it.
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE ?= 5G

.PHONY: run test bench build deps configure clean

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

bench: configure
	@cmake --build $(BUILD_DIR) --target benches
	@scripts/run-benches.sh $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)

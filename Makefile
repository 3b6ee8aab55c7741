# The README's two commands: `make run` and `make test`.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run bench clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	scripts/test-services scripts/run-tests $(BUILD_DIR) $(JOBS)

run: build
	scripts/run-main $(BUILD_DIR)

bench: build
	scripts/test-services scripts/run-bench $(BUILD_DIR)

clean:
	rm -rf build

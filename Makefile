# The README's two commands: `make run` and `make test`.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-tsan run bench clean

# scripts/run-tests calls ctest without a test preset, so the tsan preset's options are set here.
# A report fails its test (the sanitizer's exit code) and the run continues with the next test.
# The sanitizer slows every program several times over, so the real-time tests get the machine one
# at a time.
ifeq ($(PRESET),tsan)
export TSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=0 second_deadlock_stack=1
export REALTIME_JOBS ?= 1
endif
# Leaks are checked at each test program's exit against tests/asan.supp; UBSan findings end the
# program (built with -fno-sanitize-recover), so they fail their test. Allocation stacks are taken
# in full: the fast unwinder stops at the first library built without frame pointers (GLib, Qt), so
# a leak would show neither our frames nor the library function a suppression names.
ifeq ($(PRESET),asan)
export ASAN_OPTIONS ?= detect_leaks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/asan.supp print_suppressions=0
export UBSAN_OPTIONS ?= print_stacktrace=1 halt_on_error=1
export REALTIME_JOBS ?= 1
endif

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	scripts/test-services scripts/run-tests $(BUILD_DIR) $(JOBS)

# The suites under the thread sanitizer: too slow for every CI run (see the README).
test-tsan:
	$(MAKE) test PRESET=tsan

run: build
	scripts/run-main $(BUILD_DIR)

bench: build
	scripts/test-services scripts/run-bench $(BUILD_DIR)

clean:
	rm -rf build

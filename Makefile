# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

RELEASE := $(BUILD_DIR)/release
FUZZ := $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 60
# The fuzzer runs on tmpfs when there is one: the run flushes users.tmp to disk.
FUZZ_TMP := $(shell [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo /tmp)
TESTING := $(BUILD_DIR)/test
DEMO := $(BUILD_DIR)/demo

.PHONY: all build test demo install clean fuzz-build fuzz fuzz-check bench

all: build

build:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DHARROWIX_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

test:
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DHARROWIX_SANITIZE=ON -DHARROWIX_TESTS=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS) </dev/null

demo: build
	rm -rf $(DEMO)
	$(RELEASE)/sample_board $(DEMO)
	@echo "---- what the run will do: harrowix-report 180 ----"
	cd $(DEMO) && ../release/harrowix-report 180 </dev/null
	@echo "---- the run: harrowix 180 /V /Y ----"
	cd $(DEMO) && ../release/harrowix 180 /V /Y </dev/null || true
	@echo
	@echo "---- activity log (LOGS/SYSOP.LOG) ----"
	@cat -v $(DEMO)/LOGS/SYSOP.LOG

# Timings of a run on large generated boards; not a test.
bench: build
	mkdir -p $(BUILD_DIR)/bench
	$(RELEASE)/bench $(abspath $(RELEASE))/harrowix $(abspath $(RELEASE))/sample_board $(abspath $(BUILD_DIR))/bench 5

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 755 $(RELEASE)/harrowix $(DESTDIR)$(PREFIX)/bin/harrowix
	install -m 755 $(RELEASE)/harrowix-report $(DESTDIR)$(PREFIX)/bin/harrowix-report
	install -d $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 644 man/harrowix.1 man/harrowix-report.1 $(DESTDIR)$(PREFIX)/share/man/man1/

# The fuzz target needs clang with libFuzzer.
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARROWIX_FUZZ=ON -DHARROWIX_TESTS=OFF
	cmake --build $(FUZZ) --target board_fuzzer -j $(JOBS)

# Open-ended fuzzing for FUZZ_SECONDS; new inputs collect in build/fuzz/corpus,
# findings in build/fuzz/findings/ (save them in fuzz/crashes/ once fixed).
fuzz: fuzz-build
	mkdir -p $(FUZZ)/corpus $(FUZZ)/findings
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/board_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ)/findings/ $(FUZZ)/corpus fuzz/corpus

# The gate CI runs: every seed and saved crash input once, then a fixed run.
fuzz-check: fuzz-build
	rm -rf $(FUZZ)/gate && mkdir -p $(FUZZ)/gate/corpus $(FUZZ)/gate/findings
	cp fuzz/corpus/* $(FUZZ)/gate/corpus/
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/board_fuzzer -runs=0 fuzz/corpus fuzz/crashes
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/board_fuzzer -seed=1 -runs=200000 \
	  -artifact_prefix=$(FUZZ)/gate/findings/ $(FUZZ)/gate/corpus

clean:
	rm -rf $(BUILD_DIR)

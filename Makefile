# The commands of the README: `make`, `make test`, `make demo`, `make install`
# and `make uninstall`, `make package`, `make fuzz` and `make fuzz-check`, `make bench`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# No "Entering directory" lines, here or in the builds cmake runs.
MAKEFLAGS += --no-print-directory

RELEASE := $(BUILD_DIR)/release
FUZZ := $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 60
# Above 1, `make fuzz` runs that many fuzzing jobs side by side (libFuzzer's
# -workers=N -jobs=N), each for FUZZ_SECONDS, so a long run uses the machine.
FUZZ_JOBS ?= 1
FUZZ_PARALLEL = $(if $(filter-out 0 1,$(FUZZ_JOBS)),-workers=$(FUZZ_JOBS) -jobs=$(FUZZ_JOBS))
# The fuzzer runs on tmpfs when there is one: the run flushes users.tmp to disk.
FUZZ_TMP := $(shell [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo /tmp)
TESTING := $(BUILD_DIR)/test
DEMO := $(BUILD_DIR)/demo
PACKAGE := $(BUILD_DIR)/package
DEB := harrowix_2.00-1_$(shell dpkg --print-architecture 2>/dev/null || echo amd64).deb
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEB_CXXFLAGS = $(shell $(DEB_BUILDFLAGS) CPPFLAGS) $(shell $(DEB_BUILDFLAGS) CXXFLAGS)
DEB_LDFLAGS = $(shell $(DEB_BUILDFLAGS) LDFLAGS)

.PHONY: all build test demo install uninstall package clean fuzz-build fuzz fuzz-check bench

all: build

build:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DHARROWIX_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

test:
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DHARROWIX_SANITIZE=ON -DHARROWIX_TESTS=ON \
	  -DHARROWIX_WERROR=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS) </dev/null

# The demo shows only itself: the build runs quietly, its output shown only
# when it fails.
demo:
	@out=$$($(MAKE) build 2>&1) || { printf '%s\n' "$$out"; exit 1; }
	@rm -rf $(DEMO)
	@echo "---- a sample board: sample_board $(DEMO) ----"
	@$(RELEASE)/sample_board $(DEMO)
	@echo "---- what the run will do: harrowix-report 180 ----"
	@cd $(DEMO) && ../release/harrowix-report 180 </dev/null
	@echo "---- the run: harrowix 180 /V /Y ----"
	@cd $(DEMO) && ../release/harrowix 180 /V /Y </dev/null || true
	@echo
	@echo "---- activity log (LOGS/SYSOP.LOG) ----"
	@cat -v $(DEMO)/LOGS/SYSOP.LOG

# Timings of a run on large generated boards beside cat and the work floor,
# and of an undo on a 16 MB index beside its run; not a test. BENCH_RUNS
# repetitions (at least 5), medians shown.
BENCH_RUNS ?= 5
bench: build
	mkdir -p $(BUILD_DIR)/bench
	$(RELEASE)/bench $(abspath $(RELEASE))/harrowix $(abspath $(RELEASE))/sample_board \
	  $(abspath $(RELEASE))/work_floor $(abspath $(BUILD_DIR))/bench $(BENCH_RUNS)

# The programs, their manual pages and their bash completion, as the install
# rules of CMakeLists.txt say, under $(DESTDIR)$(PREFIX).
install: build
	DESTDIR='$(DESTDIR)' cmake --install $(RELEASE) --prefix '$(PREFIX)'

# Removes exactly the files install puts there (give the same PREFIX and
# DESTDIR), without building anything: configuring the release build writes
# install-list, the install rules' own list of their files. The directories
# stay, as other programs may use them.
uninstall:
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DHARROWIX_TESTS=OFF >/dev/null
	@while IFS= read -r f; do echo "rm -f $(DESTDIR)$(PREFIX)/$$f"; rm -f "$(DESTDIR)$(PREFIX)/$$f"; \
	  done < $(RELEASE)/install-list

# The Debian package, build/package/harrowix_2.00-1_amd64.deb, by CPack from
# the install rules (packaging/deb.cmake), built with Debian's hardening
# flags as dpkg-buildflags gives them; needs dpkg-dev.
package:
	cmake -S . -B $(PACKAGE) -DCMAKE_BUILD_TYPE=Release -DHARROWIX_TESTS=OFF -DHARROWIX_DEB=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS='$(DEB_CXXFLAGS)' \
	  -DCMAKE_EXE_LINKER_FLAGS='$(DEB_LDFLAGS)'
	cmake --build $(PACKAGE) -j $(JOBS)
	cd $(PACKAGE) && cpack
	@echo "$(PACKAGE)/$(DEB)"

# The fuzz targets need clang with libFuzzer. The journal target's runs
# are bounded in memory: a malloc beyond JOURNAL_MALLOC_MB, or a process
# beyond JOURNAL_RSS_MB, is a finding.
JOURNAL_MALLOC_MB ?= 128
JOURNAL_RSS_MB ?= 2048
JOURNAL_LIMITS = -malloc_limit_mb=$(JOURNAL_MALLOC_MB) -rss_limit_mb=$(JOURNAL_RSS_MB) -max_len=4096
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARROWIX_FUZZ=ON -DHARROWIX_TESTS=OFF \
	  -DHARROWIX_WERROR=ON
	cmake --build $(FUZZ) --target board_fuzzer journal_fuzzer journal_seeds -j $(JOBS)

# Open-ended fuzzing of each target in turn for FUZZ_SECONDS with FUZZ_JOBS
# jobs; new inputs collect in build/fuzz/corpus (journal-corpus), findings in
# build/fuzz/findings/ (journal-findings/; save them in fuzz/crashes/ or
# fuzz/journal_crashes/ once fixed). It runs in build/fuzz (build/fuzz/journal
# for the journal target), where parallel jobs write their logs
# (fuzz-<n>.log).
fuzz: fuzz-build
	mkdir -p $(FUZZ)/corpus $(FUZZ)/findings $(FUZZ)/journal/corpus $(FUZZ)/journal/findings
	cd $(FUZZ) && TMPDIR=$(FUZZ_TMP) ./board_fuzzer -max_total_time=$(FUZZ_SECONDS) $(FUZZ_PARALLEL) \
	  -artifact_prefix=findings/ corpus $(CURDIR)/fuzz/corpus
	cd $(FUZZ)/journal && TMPDIR=$(FUZZ_TMP) ../journal_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  $(FUZZ_PARALLEL) $(JOURNAL_LIMITS) -artifact_prefix=findings/ corpus $(CURDIR)/fuzz/journal_corpus

# The gate CI runs, for each target: every seed and saved crash input once,
# then a fixed run. The journal target's seeds are those journal_seeds
# writes now, checked against fuzz/journal_corpus.
JOURNAL_GATE_RUNS ?= 5000
fuzz-check: fuzz-build
	rm -rf $(FUZZ)/gate && mkdir -p $(FUZZ)/gate/corpus $(FUZZ)/gate/findings \
	  $(FUZZ)/gate/journal-seeds $(FUZZ)/gate/journal-corpus $(FUZZ)/gate/journal-findings
	cp fuzz/corpus/* $(FUZZ)/gate/corpus/
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/board_fuzzer -runs=0 fuzz/corpus fuzz/crashes
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/board_fuzzer -seed=1 -runs=200000 \
	  -artifact_prefix=$(FUZZ)/gate/findings/ $(FUZZ)/gate/corpus
	$(FUZZ)/journal_seeds $(FUZZ)/gate/journal-seeds
	diff -r fuzz/journal_corpus $(FUZZ)/gate/journal-seeds
	cp fuzz/journal_corpus/* $(FUZZ)/gate/journal-corpus/
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/journal_fuzzer $(JOURNAL_LIMITS) -runs=0 fuzz/journal_corpus \
	  fuzz/journal_crashes
	TMPDIR=$(FUZZ_TMP) $(FUZZ)/journal_fuzzer $(JOURNAL_LIMITS) -seed=1 -runs=$(JOURNAL_GATE_RUNS) \
	  -artifact_prefix=$(FUZZ)/gate/journal-findings/ $(FUZZ)/gate/journal-corpus

clean:
	rm -rf $(BUILD_DIR)

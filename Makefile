# Thin wrapper around CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo tools bench bench-server clean configure

# `make` alone builds everything: the program, the tools and the tests.
all: build

# The SSML reader needs expat's headers (libexpat1-dev), installed when missing.
$(BUILD)/CMakeCache.txt:
	@if [ ! -f /usr/include/expat.h ]; then \
	  echo "installing libexpat1-dev"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libexpat1-dev || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libexpat1-dev; } || exit 1; \
	fi
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Without GoogleTest the configuration leaves the tests out and writes
# tests-left-out; configure again in case it has been installed since.
test: configure
	@if [ -f $(BUILD)/tests-left-out ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null; fi
	@if [ -f $(BUILD)/tests-left-out ]; then \
	  echo "make test: GoogleTest is missing, so the build has no tests."; \
	  echo "Install it (Debian: apt-get install libgtest-dev), then run make test again."; \
	  exit 1; \
	fi
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs beside the synthesizer, each in $(BUILD)/tools/NAME/NAME.
tools: configure
	cmake --build $(BUILD) -j $(JOBS) --target tools

clean:
	rm -rf $(BUILD)

# Builds the program and the tools, then synthesizes examples/*.pho with the
# bundled voice into WAV files in the build folder. VOICE may also name a voice of $(BUILD)/voices/ (make voices):
# its language in tools/quenda-build/festival/voices.list picks the examples
# (examples/it/*.pho for Italian), spoken with the pitch ratio given there,
# into $(BUILD)/demo/NAME/. An English voice also speaks one text with
# quenda-say (Flite's front end, flite1-dev, installed when missing).
DEMO_DIR = $(abspath $(BUILD))/demo
VOICE ?= voices/kal16
DEMO_VOICE = $(firstword $(wildcard $(VOICE) voices/$(VOICE) $(BUILD)/voices/$(VOICE)) $(VOICE))
DEMO_ENTRY = $(shell sed 's/\#.*//' tools/quenda-build/festival/voices.list | awk '$$1 == "$(notdir $(VOICE))"')
DEMO_LANG = $(or $(word 3,$(DEMO_ENTRY)),en)
DEMO_PITCH = $(filter-out 1,$(or $(word 4,$(DEMO_ENTRY)),1))
DEMO_EXAMPLES = $(if $(filter en,$(DEMO_LANG)),examples/*.pho,examples/$(DEMO_LANG)/*.pho)
DEMO_TEXT ?= Quenda speaks text too: it costs $$3.50, on 12/05/2023, for the 42nd time.
DEMO_OUT = $(if $(filter voices/kal16,$(VOICE)),$(DEMO_DIR),$(DEMO_DIR)/$(notdir $(VOICE)))
demo: flite configure
	cmake --build $(BUILD) -j $(JOBS) --target quenda tools
	mkdir -p $(DEMO_OUT)
	@for f in $(DEMO_EXAMPLES); do \
	  out=$(DEMO_OUT)/$$(basename $$f .pho).wav; \
	  $(BUILD)/quenda $(if $(DEMO_PITCH),-f $(DEMO_PITCH)) $(DEMO_VOICE) $$f $$out || exit 1; \
	  echo "wrote $$out"; \
	done
	@if [ "$(DEMO_LANG)" = en ] && [ -x $(BUILD)/tools/quenda-say/quenda-say ]; then \
	  $(BUILD)/tools/quenda-say/quenda-say --voice $(DEMO_VOICE) -o $(DEMO_OUT)/text.wav '$(DEMO_TEXT)' || exit 1; \
	  echo "wrote $(DEMO_OUT)/text.wav"; \
	fi
	@first=$(DEMO_OUT)/$$(basename $$(ls $(DEMO_EXAMPLES) | head -1) .pho).wav; \
	echo "Listen with: aplay $$first (or, with sox: play $$first)"
	@echo "The program is $(BUILD)/quenda; the tools are in $(BUILD)/tools/NAME/NAME."

# Flite's text front end for quenda-say, installed when missing (a build
# folder configured without it is configured again, to find it).
.PHONY: flite
flite:
	@if [ ! -f /usr/include/flite/flite.h ]; then \
	  echo "installing flite1-dev"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y flite1-dev || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y flite1-dev; } || exit 1; \
	  if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) >/dev/null; fi; \
	fi

# Rebuilds the bundled voice voices/kal16 from Debian's festvox-kallpc16k
# (installed when missing) and checks that the rebuild is byte-identical to
# the committed file.
KAL_GROUP = /usr/share/festival/voices/english/kal_diphone/group/kallpc16k.group
.PHONY: voice
voice: configure
	@if [ ! -f $(KAL_GROUP) ]; then \
	  echo "installing festvox-kallpc16k"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y festvox-kallpc16k || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y festvox-kallpc16k; } || exit 1; \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target quenda-build
	tools/quenda-build/kal16/build.sh $(BUILD)/tools/quenda-build/quenda-build $(BUILD)/kal16 $(KAL_GROUP)
	@if cmp -s $(BUILD)/kal16 voices/kal16; then \
	  echo "$(BUILD)/kal16 is byte-identical to voices/kal16"; \
	else \
	  echo "$(BUILD)/kal16 differs from the committed voices/kal16"; exit 1; \
	fi

# Benchmarks, in a build folder of their own: the micro-benchmarks, then the
# whole-process benchmark on the bundled voice and on a codebook-coded copy
# of it, each compared with the output hashes recorded before the engine was
# optimized (bench/reference-hashes), quenda-say's speed, and the delays of
# the speech-dispatcher module (bench/sd_latency). Google Benchmark is
# installed when missing.
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?=
CODED_VOICE = $(BENCH_BUILD)/kal16-coded
# The summary table's rows, gathered from the programs of one run.
BENCH_TABLE = $(abspath $(BENCH_BUILD))/summary-table
bench: export QUENDA_BENCH_TABLE = $(BENCH_TABLE)
bench:
	@if [ ! -f /usr/include/benchmark/benchmark.h ]; then \
	  echo "installing libbenchmark-dev"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libbenchmark-dev || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libbenchmark-dev; } || exit 1; \
	fi
	cmake -S . -B $(BENCH_BUILD) -DQUENDA_BENCH=ON -DQUENDA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quenda throughput floor bench_engine quenda-codevoice
	rm -f $(BENCH_TABLE)
	$(BENCH_BUILD)/bench/bench_engine $(BENCH_FLAGS)
	$(BENCH_BUILD)/tools/quenda-codevoice/quenda-codevoice $(VOICE) $(CODED_VOICE)
	$(BENCH_BUILD)/bench/throughput $(BENCH_BUILD)/quenda $(VOICE) --expect bench/reference-hashes --sentences examples
	$(BENCH_BUILD)/bench/throughput $(BENCH_BUILD)/quenda $(CODED_VOICE) --expect bench/reference-hashes --sentences examples --baseline $(VOICE)
	$(MAKE) --no-print-directory flite BUILD=$(BENCH_BUILD)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quenda-say
	bench/say_speed.sh $(BENCH_BUILD)/tools/quenda-say/quenda-say
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target sd_quenda sd_latency
	$(BENCH_BUILD)/bench/sd_latency $(BENCH_BUILD)/tools/sd_quenda/sd_quenda $(dir $(DEMO_VOICE))
	@echo; echo "Summary of this run (each figure beside the machine's own):"
	@echo "| comparison | this build | the machine |"; echo "|---|---|---|"
	@cat $(BENCH_TABLE)

# Longer fuzzing than the brief run of .ci/run: every libFuzzer target built
# with clang in a build folder of its own and run for FUZZ_SECONDS; the inputs
# that reach new code are kept in fuzz/corpus/<target>/ as seeds (commit them
# when they are worth it). clang's runtime is installed when missing.
FUZZ_SECONDS ?= 600
FUZZ_BUILD ?= build-fuzz
.PHONY: fuzz
fuzz:
	@if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='$${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then \
	  echo "installing clang and libclang-rt-14-dev"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev; } || exit 1; \
	fi
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=$(JOBS) FUZZ_KEEP=1 .ci/fuzz

# Builds the voices made from Debian's Festival diphone packages (ked16, lp16,
# pc16; each package installed when missing) into $(BUILD)/voices/ and checks
# each against voices/SHA256SUMS. The voices are not committed: the Italian
# ones may not be redistributed without their source (see docs/voices.md).
.PHONY: voices
voices: configure
	cmake --build $(BUILD) -j $(JOBS) --target quenda-build
	tools/quenda-build/festival/make-voices.sh $(BUILD)

# Installs the headers, the libraries, quenda.pc, the CMake package, the
# programs with their man pages, every voice built (kal16 and those of
# make voices), the Python package, the docs, and speech-dispatcher's module
# sd_quenda with its quenda.conf (docs/screen-readers.md) under PREFIX
# (DESTDIR, when given, is put in front of every path, for packaging).
PREFIX ?= /usr/local
.PHONY: install
install:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The WebAssembly package in web/ (web/build.mk): the engine, the English
# text front end (Flite from Debian's source package, fetched and compiled
# with emscripten once per build folder) and the command lines for Node.
# Debian's emscripten and node-acorn are installed when missing.
WEB_BUILD ?= $(BUILD)/web
.PHONY: web web-demo web-test
web: flite
	@if ! command -v emcc >/dev/null || [ ! -d /usr/share/nodejs/acorn ] || ! command -v dpkg-source >/dev/null; then \
	  echo "installing emscripten, node-acorn and dpkg-dev"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends emscripten node-acorn dpkg-dev || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends emscripten node-acorn dpkg-dev; } || exit 1; \
	fi
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quenda quenda-codevoice
	$(MAKE) --no-print-directory -f web/build.mk -j $(JOBS) WEB_BUILD=$(WEB_BUILD) NATIVE_BUILD=$(BUILD)
	@echo "The package is web/ (built files in web/dist/); make web-demo serves its page."

# Serves web/ on 127.0.0.1 (a free port, or WEB_PORT) and prints the page's address.
WEB_PORT ?= 0
web-demo: web
	@node web/bin/serve.mjs --port $(WEB_PORT)

# The package's tests in Node and in headless Chromium (ctest runs them too
# once the package is built): Debian's chromium is installed when missing,
# playwright-core (which drives it) and typescript (which checks the
# declarations) from npm into the build folder.
WEB_NPM = $(WEB_BUILD)/npm
web-test: web
	@if ! command -v chromium >/dev/null; then \
	  echo "installing chromium"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends chromium || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends chromium; } || exit 1; \
	fi
	@if [ ! -d $(WEB_NPM)/node_modules/playwright-core ] || [ ! -d $(WEB_NPM)/node_modules/typescript ]; then \
	  mkdir -p $(WEB_NPM) && cd $(WEB_NPM) && npm install --no-audit --no-fund --loglevel=error playwright-core@1 typescript@5; \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target web_native quenda quenda-say quenda_shared
	ctest --test-dir $(BUILD) --output-on-failure -R '^web_'

# The package measured in headless Chromium and in Node (bench/web_bench.mjs).
.PHONY: web-bench
web-bench: web-test
	node bench/web_bench.mjs

# quenda-server under load (bench/server/load.py): 1, 16 and 64 clients, then
# wrk (installed when missing) at the same levels; BENCH_SECONDS a level, and
# MEMORY_MINUTES of 16 clients watching the server's memory.
BENCH_SECONDS ?= 15
MEMORY_MINUTES ?= 0
bench-server: configure
	@if ! command -v wrk >/dev/null; then \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y wrk || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y wrk; }; \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target quenda-server
	python3 bench/server/load.py --server $(BUILD)/tools/quenda-server/quenda-server --seconds $(BENCH_SECONDS) --memory-minutes $(MEMORY_MINUTES)

# Speech quality of every voice against Flite and Festival on sentences written
# for it (bench/quality/): word error through pocketsphinx's batch decoder at
# one level with paired bootstrap intervals, and the objective figures
# (fricative balance against the source, pause noise, the last sample, pitch
# error, clicks, saturation). QUALITY_SET=dev for trying changes; the figures
# are reported on the held-out set. Not part of make test.
QUALITY_SET ?= heldout
QUALITY_FLAGS ?=
.PHONY: quality
quality: flite voices
	@missing=; for p in pocketsphinx pocketsphinx-en-us sox festival festvox-kallpc16k festvox-kdlpc16k festvox-italp16k festvox-itapc16k festlex-ifd python3-numpy; do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; } || exit 1; \
	fi
	cmake --build $(BUILD) -j $(JOBS) --target quenda quenda-say quenda-db
	/usr/bin/python3 bench/quality/quality.py --build $(BUILD) --set $(QUALITY_SET) --jobs $(JOBS) $(QUALITY_FLAGS)

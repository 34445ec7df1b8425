# Thin wrapper around CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo bench clean configure

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# Synthesizes examples/*.pho with the bundled voice into WAV files in the
# build folder.
DEMO_DIR = $(abspath $(BUILD))/demo
VOICE ?= voices/kal16
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target quenda
	mkdir -p $(DEMO_DIR)
	@for f in examples/*.pho; do \
	  out=$(DEMO_DIR)/$$(basename $$f .pho).wav; \
	  $(BUILD)/quenda $(VOICE) $$f $$out || exit 1; \
	  echo "wrote $$out"; \
	done
	@echo "Listen with: aplay $(DEMO_DIR)/hello.wav (or, with sox: play $(DEMO_DIR)/hello.wav)"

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
# optimized (bench/reference-hashes). Google Benchmark is installed when
# missing.
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?=
CODED_VOICE = $(BENCH_BUILD)/kal16-coded
bench:
	@if [ ! -f /usr/include/benchmark/benchmark.h ]; then \
	  echo "installing libbenchmark-dev"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libbenchmark-dev || \
	  { $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y libbenchmark-dev; } || exit 1; \
	fi
	cmake -S . -B $(BENCH_BUILD) -DQUENDA_BENCH=ON -DQUENDA_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quenda throughput floor bench_engine quenda-codevoice
	$(BENCH_BUILD)/bench/bench_engine $(BENCH_FLAGS)
	$(BENCH_BUILD)/tools/quenda-codevoice/quenda-codevoice $(VOICE) $(CODED_VOICE)
	$(BENCH_BUILD)/bench/throughput $(BENCH_BUILD)/quenda $(VOICE) --expect bench/reference-hashes --sentences examples
	$(BENCH_BUILD)/bench/throughput $(BENCH_BUILD)/quenda $(CODED_VOICE) --expect bench/reference-hashes --sentences examples --baseline $(VOICE)

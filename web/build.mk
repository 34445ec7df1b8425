# The WebAssembly build of the package in web/: run by `make web` from the
# top folder as  make -f web/build.mk WEB_BUILD=... NATIVE_BUILD=...
#
# Objects and Flite's emscripten libraries stay in $(WEB_BUILD), so a second
# `make web` compiles only what changed; the outputs go to web/dist/.
WEB_BUILD ?= build/web
NATIVE_BUILD ?= build
DIST = web/dist
FLITE_DIR = $(WEB_BUILD)/flite
FLITE_LIB = $(FLITE_DIR)/src/build/i386-linux-gnu/lib
FLITE_LIBS = $(FLITE_LIB)/libflite_cmulex.a $(FLITE_LIB)/libflite_usenglish.a $(FLITE_LIB)/libflite.a
# The messages' address: the native build's, so that the Node programs print
# the same bytes as the native ones.
HOMEPAGE ?= $(or $(shell cat $(NATIVE_BUILD)/homepage 2>/dev/null),https://quenda.example.org/)

export NODE_PATH = /usr/share/nodejs
EMCXX = em++
EMCC = emcc
# The engine's arithmetic is fixed to the bit: no contraction, no fast math;
# the load-time processor clones are a native-only matter.
CXXFLAGS = -std=c++20 -O2 -Wall -Wextra -ffp-contract=off -fno-fast-math -Iinclude -Isrc \
  -DQUENDA_NO_CLONES -DQUENDA_HOMEPAGE='"$(HOMEPAGE)"'
TEXT_FLAGS = -DQUENDA_HAVE_TEXT=1 -DQUENDA_HAVE_EXPAT=1 -isystem $(FLITE_DIR)/include -isystem $(EXPAT_DIR)/src/expat/lib \
  -include web/src/charconv_float.h
EXPAT_DIR = $(WEB_BUILD)/expat
EXPAT_LIB = $(EXPAT_DIR)/libexpat.a

ENGINE_SRC = $(sort $(wildcard src/api/*.cpp src/audio/*.cpp src/common/*.cpp src/database/*.cpp \
  src/phonetic/*.cpp src/synth/*.cpp))
TEXT_SRC = $(sort $(wildcard src/text/*.cpp))
CLI_SRC = $(sort $(wildcard cli/*.cpp))
SAY_SRC = tools/quenda-say/main.cpp tools/quenda-say/text_input.cpp tools/quenda-say/voice_path.cpp \
  tools/quenda-say/marked.cpp tools/quenda-say/encoded_output.cpp tools/quenda-say/playback.cpp
OBJ = $(WEB_BUILD)/obj
obj = $(patsubst %.cpp,$(OBJ)/%.o,$(1))

ENGINE_OBJ = $(call obj,$(ENGINE_SRC))
TEXT_OBJ = $(call obj,$(TEXT_SRC))
CLI_OBJ = $(call obj,$(CLI_SRC))
SAY_OBJ = $(call obj,$(SAY_SRC))
BRIDGE_OBJ = $(OBJ)/web/src/bridge.o
COMPAT_OBJ = $(OBJ)/web/src/cli_compat.o
BRIDGE_NOTEXT_OBJ = $(OBJ)/web/src/bridge-notext.o

# The modules. quenda-text: engine and English front end, what the page and
# the API load by default; quenda-engine: the engine alone, for pho text and
# phones. The command lines run under Node on the real file system.
MODULE_FLAGS = -O2 -sMODULARIZE=1 -sEXPORT_ES6=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web,worker,node \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 \
  -sEXPORTED_FUNCTIONS=_malloc,_free -sINCOMING_MODULE_JS_API=locateFile,wasmBinary,instantiateWasm,print,printErr \
  -sFILESYSTEM=0 -sTOTAL_STACK=1048576 -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0 \
  --pre-js web/src/node-pre.js
CLI_FLAGS = -O2 -sMODULARIZE=1 -sEXPORT_ES6=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sNODERAWFS=1 \
  -sEXIT_RUNTIME=1 -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain -sTOTAL_STACK=1048576 \
  --pre-js web/src/node-pre.js --pre-js web/src/cli-pre.js

MODULES = $(DIST)/quenda-text.mjs $(DIST)/quenda-engine.mjs $(DIST)/quenda-cli.mjs $(DIST)/quenda-say-cli.mjs
OUTPUTS = $(MODULES) $(DIST)/voices/kal16-coded $(DIST)/voices/kal16 $(DIST)/voices/index.json $(WEB_BUILD)/sources.sha256

all: $(OUTPUTS)

$(OBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(EMCXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

# The voice search's folders: the build tree's, as the native library has
# them, and the default install's (a Node program run from the tree finds the
# voices the native programs find).
VOICE_FIND_FLAGS = -DQUENDA_BUILD_DIR='"$(abspath $(NATIVE_BUILD))"' -DQUENDA_SOURCE_DIR='"$(abspath .)"' \
  -DQUENDA_DATA_SUBDIR='"share"' -DQUENDA_INSTALL_VOICES='"/usr/local/share/quenda/voices"'
$(OBJ)/src/api/voice_find.o: src/api/voice_find.cpp
	@mkdir -p $(dir $@)
	$(EMCXX) $(CXXFLAGS) $(VOICE_FIND_FLAGS) -MMD -MP -c $< -o $@

$(COMPAT_OBJ): web/src/cli_compat.c
	@mkdir -p $(dir $@)
	$(EMCC) -O2 -Wall -Wextra -MMD -MP -c $< -o $@

$(OBJ)/src/text/%.o: src/text/%.cpp $(FLITE_LIBS) $(EXPAT_LIB) $(EXPAT_LIB)
	@mkdir -p $(dir $@)
	$(EMCXX) $(CXXFLAGS) $(TEXT_FLAGS) -MMD -MP -c $< -o $@

$(CLI_OBJ): CXXFLAGS += -Icli -Isrc/common
$(SAY_OBJ): CXXFLAGS += $(TEXT_FLAGS) -Itools/quenda-say -DQUENDA_SAY_SOURCE_DIR='"$(abspath .)"' \
  -DQUENDA_SAY_BUILD_DIR='"$(abspath $(NATIVE_BUILD))"' -DQUENDA_SAY_INSTALL_PREFIX='"/usr/local"'
$(SAY_OBJ): $(FLITE_LIBS) $(EXPAT_LIB)

$(BRIDGE_OBJ): web/src/bridge.cpp $(FLITE_LIBS) $(EXPAT_LIB)
	@mkdir -p $(dir $@)
	$(EMCXX) $(CXXFLAGS) $(TEXT_FLAGS) -MMD -MP -c $< -o $@
$(BRIDGE_NOTEXT_OBJ): web/src/bridge.cpp
	@mkdir -p $(dir $@)
	$(EMCXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

$(DIST)/quenda-text.mjs: web/src/node-pre.js $(BRIDGE_OBJ) $(TEXT_OBJ) $(ENGINE_OBJ) $(FLITE_LIBS) $(EXPAT_LIB)
	@mkdir -p $(DIST)
	$(EMCXX) $(MODULE_FLAGS) -sEXPORT_NAME=QuendaText $(filter %.o %.a,$^) -o $@

$(DIST)/quenda-engine.mjs: web/src/node-pre.js $(BRIDGE_NOTEXT_OBJ) $(OBJ)/src/text/text_api-notext.o \
  $(OBJ)/src/text/speaker_api-notext.o $(ENGINE_OBJ)
	@mkdir -p $(DIST)
	$(EMCXX) $(MODULE_FLAGS) -sEXPORT_NAME=QuendaEngine $(filter %.o %.a,$^) -o $@

$(OBJ)/src/text/%-notext.o: src/text/%.cpp
	@mkdir -p $(dir $@)
	$(EMCXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

$(DIST)/quenda-cli.mjs: $(CLI_OBJ) $(COMPAT_OBJ) $(ENGINE_OBJ) web/src/cli-pre.js web/src/node-pre.js
	@mkdir -p $(DIST)
	$(EMCXX) $(CLI_FLAGS) -sEXPORT_NAME=QuendaCli $(CLI_OBJ) $(COMPAT_OBJ) $(ENGINE_OBJ) -o $@

$(DIST)/quenda-say-cli.mjs: $(SAY_OBJ) $(COMPAT_OBJ) $(TEXT_OBJ) $(ENGINE_OBJ) $(FLITE_LIBS) $(EXPAT_LIB) web/src/cli-pre.js web/src/node-pre.js
	@mkdir -p $(DIST)
	$(EMCXX) $(CLI_FLAGS) -sEXPORT_NAME=QuendaSayCli $(SAY_OBJ) $(COMPAT_OBJ) $(TEXT_OBJ) $(ENGINE_OBJ) $(FLITE_LIBS) $(EXPAT_LIB) -o $@

# What the modules were last built from, so that the tests can tell a
# package older than the tree it is tested against (tests/web/fresh.mjs).
STAMPED = $(sort $(wildcard src/*/*.cpp src/*/*.h include/quenda/*.h cli/*.cpp cli/*.h \
  tools/quenda-say/*.cpp tools/quenda-say/*.h web/src/*))
$(WEB_BUILD)/sources.sha256: $(STAMPED) $(MODULES)
	@mkdir -p $(dir $@)
	sha256sum $(STAMPED) > $@

# The voices: the coded copy is the small default download.
$(DIST)/voices/kal16-coded: voices/kal16 $(NATIVE_BUILD)/tools/quenda-codevoice/quenda-codevoice
	@mkdir -p $(dir $@)
	$(NATIVE_BUILD)/tools/quenda-codevoice/quenda-codevoice voices/kal16 $@
$(DIST)/voices/kal16: voices/kal16
	@mkdir -p $(dir $@)
	cp voices/kal16 $@

# The page's list of voices: the two kal16 and any English voice made by
# `make voices` in the native build folder.
EXTRA_VOICES = $(wildcard $(NATIVE_BUILD)/voices/ked16)
$(DIST)/voices/index.json: $(DIST)/voices/kal16-coded $(DIST)/voices/kal16 $(EXTRA_VOICES)
	@for v in $(EXTRA_VOICES); do cp $$v $(DIST)/voices/; done
	@{ printf '[\n  {"file": "kal16-coded", "label": "kal16, coded (the small download)", "size": %s},\n' \
	    $$(stat -c %s $(DIST)/voices/kal16-coded); \
	  printf '  {"file": "kal16", "label": "kal16", "size": %s}' $$(stat -c %s $(DIST)/voices/kal16); \
	  for v in $(notdir $(EXTRA_VOICES)); do \
	    printf ',\n  {"file": "%s", "label": "%s", "size": %s}' $$v $$v $$(stat -c %s $(DIST)/voices/$$v); done; \
	  printf '\n]\n'; } > $@

# Flite's US English language, CMU lexicon and core, from Debian's source
# package of the same suite as the machine's, fetched with apt through a
# sources list of this folder's own (the machine's apt configuration is left
# as it is). Only those three libraries are compiled: no voice, no program.
# expat, for the SSML reader: Debian's source package too, its library alone.
EXPAT_SRC = xmlparse xmlrole xmltok
$(EXPAT_LIB): $(EXPAT_DIR)/fetched web/src/expat_config.h
	@echo "compiling expat"
	for f in $(EXPAT_SRC); do \
	  $(EMCC) -O2 -w -DHAVE_EXPAT_CONFIG_H -Iweb/src -I$(EXPAT_DIR)/src/expat/lib \
	    -c $(EXPAT_DIR)/src/expat/lib/$$f.c -o $(EXPAT_DIR)/$$f.o || exit 1; done
	emar rcs $@ $(addprefix $(EXPAT_DIR)/,$(addsuffix .o,$(EXPAT_SRC)))
$(EXPAT_DIR)/fetched:
	web/fetch-source.sh $(EXPAT_DIR) expat libexpat1-dev
	@touch $@

$(FLITE_LIBS): $(FLITE_DIR)/built
$(FLITE_DIR)/built: $(FLITE_DIR)/configured
	@echo "compiling Flite's core, US English language and CMU lexicon"
	emmake $(MAKE) -C $(FLITE_DIR)/src/src CFLAGS="-O2 -w" >$(FLITE_DIR)/make-core.log 2>&1
	emmake $(MAKE) -C $(FLITE_DIR)/src/lang/usenglish CFLAGS="-O2 -w" >$(FLITE_DIR)/make-usenglish.log 2>&1
	emmake $(MAKE) -C $(FLITE_DIR)/src/lang/cmulex CFLAGS="-O2 -w" >$(FLITE_DIR)/make-cmulex.log 2>&1
	@mkdir -p $(FLITE_DIR)/include && ln -sfn ../src/include $(FLITE_DIR)/include/flite
	@touch $(FLITE_LIBS) $@

$(FLITE_DIR)/configured:
	web/fetch-source.sh $(FLITE_DIR) flite flite1-dev
	cd $(FLITE_DIR)/src && emconfigure ./configure --host=i686-pc-linux-gnu --disable-shared --with-audio=none \
	  >../configure.log 2>&1
	@touch $@

-include $(shell find $(OBJ) -name '*.d' 2>/dev/null)

.PHONY: all

# Derives the engine's build config from the one Debian ships: date strings go
# only through the engine's own ISO 8601 parser, and integers use the fast path.
# Run as: cmake -DSRC=<dir with duk_config.h> -DDST=<out dir> -P derive_duk_config.cmake
file(READ "${SRC}/duk_config.h" cfg)
string(REPLACE "#define DUK_USE_DATE_PRS_STRPTIME" "#undef DUK_USE_DATE_PRS_STRPTIME" cfg "${cfg}")
string(REPLACE "#undef DUK_USE_FASTINT" "#define DUK_USE_FASTINT" cfg "${cfg}")
string(FIND "${cfg}" "#define DUK_USE_FASTINT" has_fastint)
if(has_fastint EQUAL -1)
  message(FATAL_ERROR "duk_config.h: no DUK_USE_FASTINT switch found")
endif()
file(WRITE "${DST}/duk_config.h" "${cfg}")
configure_file("${SRC}/duktape.h" "${DST}/duktape.h" COPYONLY)
configure_file("${SRC}/duktape.c" "${DST}/duktape.c" COPYONLY)

# Writes build_info.cpp with the checkout's commit and the build time; keeps
# the file (and its time stamp) when the commit has not changed.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SRC}
  OUTPUT_VARIABLE SHA OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE RC)
if(NOT RC EQUAL 0 OR NOT SHA MATCHES "^[0-9a-f]+$")
  set(SHA "")
endif()
if(EXISTS ${OUT})
  file(READ ${OUT} OLD)
  if(OLD MATCHES "kGitSha = \"${SHA}\";")
    return()
  endif()
endif()
string(TIMESTAMP EPOCH "%s" UTC)
file(WRITE ${OUT} "// Generated at build time.\n#include \"lib/build_info.h\"\nnamespace corvina::build {\nconst char* const kGitSha = \"${SHA}\";\nconst char* const kBuildEpoch = \"${EPOCH}\";\n}\n")

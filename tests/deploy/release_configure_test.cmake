# A release configure of the tree (ORVANE_RELEASE=ON, so the production profile) must stop at the
# release gate while deploy/production.json holds placeholders, with the gate's message.
# -DROOT -DWORK -DGENERATOR -DTOOLCHAIN -DCURL_DIR -DLZMA_DIR
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT} -B ${WORK} -G ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DORVANE_CURL_DIR=${CURL_DIR}
                        -DORVANE_LZMA_DIR=${LZMA_DIR} -DORVANE_RELEASE=ON -DORVANE_TESTS=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${WORK}")
if(rc EQUAL 0)
  message(FATAL_ERROR "a release configure with the placeholder production profile succeeded:\n${out}")
endif()
# CMake wraps long messages at its own width (which depends on the tree's path): compare the text
# with its white space folded.
string(REGEX REPLACE "[ \t\r\n]+" " " folded "${err}")
foreach(fragment "Release gate: the deployment profile" "deploy/production.json cannot be shipped"
                 "servers.content_delivery: a placeholder value" "packageSigners[0]: a placeholder value")
  string(FIND "${folded}" "${fragment}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the release configure failed without \"${fragment}\":\n${err}")
  endif()
endforeach()
message("release configure stopped at the gate as it should")

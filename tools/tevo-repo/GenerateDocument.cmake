# Writes one document that tevo-repo makes from its command line definitions:
#   cmake -DTOOL=path/to/tevo-repo -DDOCUMENT=man|bash|zsh -DOUTPUT=file -P GenerateDocument.cmake
execute_process(
    COMMAND ${TOOL} --generate=${DOCUMENT}
    OUTPUT_FILE ${OUTPUT}.new
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.new)
    message(FATAL_ERROR "${TOOL} --generate=${DOCUMENT} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})

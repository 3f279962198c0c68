# The shipped installer's import table against the reviewed list (host-side, no Wine): static imports
# only from KnownDLLs and at most Windows 7 SP1, every import listed, every delay-load stub kept, the
# load configuration's DependentLoadFlags set.
add_test(NAME import_contract
         COMMAND ${PYTHON3} ${AREA_DIR}/check_imports.py $<TARGET_FILE:OrvaneInstaller>
                 --contract ${CMAKE_SOURCE_DIR}/cmake/import_contract.txt --objdump ${MINGW_OBJDUMP})
# The checker's rules on tables of made-up import lists, and on the real image with altered lists.
add_test(NAME import_contract_rules
         COMMAND ${PYTHON3} ${AREA_DIR}/check_imports_test.py $<TARGET_FILE:OrvaneInstaller>
                 ${CMAKE_SOURCE_DIR}/cmake/import_contract.txt)

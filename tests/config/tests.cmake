# Market configuration: language tables, per-market tables, ConfigImp and the compiled deployment profile.
orvane_test(config_tests SOURCES
  ${AREA_DIR}/language_tables_test.cpp
  ${AREA_DIR}/market_tables_test.cpp
  ${AREA_DIR}/config_imp_test.cpp
  ${AREA_DIR}/deployment_test.cpp
  ${AREA_DIR}/profile_json.cpp)

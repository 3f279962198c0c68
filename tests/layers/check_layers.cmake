# Reads every #include "..." of the product's sources below ROOT and reports each include that goes up
# the layers:
#   app        may include anything of the product
#   ui         everything but app/
#   framework  utility/ only
#   model      utility/ config/ net/ telemetry/
#   telemetry  utility/ config/ net/
#   net        utility/ config/
#   config     utility/
#   utility    utility/ only
# Own folder includes are always allowed; includes of other roots (gtest/, rapidjson/, curl/) are not ours.
# Finer rules inside a layer (a file whose path matches the pattern may not include those folders):
#   ui/main_frame*, ui/install_flow*,     nothing from config/ or net/ (they ask their delegate, their
#   ui/game_packages*                     environment and mainwin::MarketValues)
#   ui/box_*, ui/boxes*, ui/message_box*  nothing from model/ (the boxes read BoxEnvironment)
#   ui/                                   nothing from net/ (downloads belong to the model)
#
#   cmake -DROOT=<folder> -P check_layers.cmake                  fails on any violation
#   cmake -DROOT=<folder> -DEXPECT="a;b" -P check_layers.cmake   passes only when exactly these are found,
#                                                                 each as "<file> -> <include>"
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(LAYERS app ui framework model telemetry net config utility)
set(ALLOWED_app       app ui framework model telemetry net config utility)
set(ALLOWED_ui        ui framework model telemetry net config utility)
set(ALLOWED_framework framework utility)
set(ALLOWED_model     model telemetry net config utility)
set(ALLOWED_telemetry telemetry net config utility)
set(ALLOWED_net       net config utility)
set(ALLOWED_config    config utility)
set(ALLOWED_utility   utility)

# "pattern!forbidden folders (comma-separated)!exempt pattern" (the exempt pattern may be empty).
set(FINER_RULES
    "^ui/(main_frame|install_flow|game_packages)[^/]*$!config,net!"
    "^ui/(box_|boxes|message_box)[^/]*$!model!"
    "^ui/!net!")

set(found "")
set(scanned 0)
foreach(layer ${LAYERS})
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${ROOT}
       ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.hpp ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.c ${ROOT}/${layer}/*.inl)
  foreach(f ${files})
    math(EXPR scanned "${scanned} + 1")
    file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
      if(NOT inc MATCHES "/")
        continue()  # a file beside this one
      endif()
      string(REGEX REPLACE "/.*$" "" target "${inc}")
      list(FIND LAYERS ${target} known)
      if(known EQUAL -1)
        continue()  # not one of the product's layers
      endif()
      list(FIND ALLOWED_${layer} ${target} ok)
      if(ok EQUAL -1)
        list(APPEND found "${f} -> ${inc}")
      endif()
      foreach(rule ${FINER_RULES})
        string(REGEX MATCH "^([^!]*)!([^!]*)!(.*)$" parsed "${rule}")
        set(pattern "${CMAKE_MATCH_1}")
        string(REPLACE "," ";" forbidden "${CMAKE_MATCH_2}")
        set(exempt "${CMAKE_MATCH_3}")
        if(f MATCHES "${pattern}")
          if(exempt STREQUAL "" OR NOT f MATCHES "${exempt}")
            list(FIND forbidden ${target} hit)
            if(NOT hit EQUAL -1)
              list(APPEND found "${f} -> ${inc}")
            endif()
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "no sources found below ${ROOT}")
endif()

list(REMOVE_DUPLICATES found)
if(DEFINED EXPECT)
  list(SORT found)
  set(expected ${EXPECT})
  list(SORT expected)
  if(NOT "${found}" STREQUAL "${expected}")
    message(FATAL_ERROR "layer check: expected [${expected}] but found [${found}]")
  endif()
  message(STATUS "layer check: found exactly the expected violations in ${scanned} files")
  return()
endif()

if(found)
  foreach(v ${found})
    message(SEND_ERROR "include goes up the layers: ${v}")
  endforeach()
  message(FATAL_ERROR "layer check failed (${scanned} files read)")
endif()
message(STATUS "layer check: ${scanned} files, no include goes up the layers")

# Fonts (Newsreader, Geist) and the icon set (lucide) come from the npm registry at configure time.
# The packed archives are kept in ~/.cache/quillmere-assets, so another clone on this machine does
# not fetch them again; the files the program needs are extracted into the build folder and
# compiled into quillmere_resources. Without npm or a network the program still builds: the
# system fonts stand in and icons draw nothing.

set(QUILLMERE_ASSET_PACKAGES
  "@fontsource/newsreader@5.3.0|fontsource-newsreader-5.3.0.tgz"
  "@fontsource/geist@5.3.0|fontsource-geist-5.3.0.tgz"
  "lucide-static@1.87.0|lucide-static-1.87.0.tgz")

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(QUILLMERE_ASSET_CACHE "$ENV{XDG_CACHE_HOME}/quillmere-assets")
elseif(DEFINED ENV{HOME})
  set(QUILLMERE_ASSET_CACHE "$ENV{HOME}/.cache/quillmere-assets")
else()
  set(QUILLMERE_ASSET_CACHE "${CMAKE_BINARY_DIR}/asset-cache")
endif()
file(MAKE_DIRECTORY "${QUILLMERE_ASSET_CACHE}")

find_program(QUILLMERE_NPM npm)

# Returns the path of the cached archive in `out`, or an empty value when it cannot be had.
function(quillmere_asset_archive spec archive out)
  set(path "${QUILLMERE_ASSET_CACHE}/${archive}")
  if(NOT EXISTS "${path}" AND QUILLMERE_NPM)
    execute_process(
      COMMAND ${QUILLMERE_NPM} pack ${spec} --silent --pack-destination "${QUILLMERE_ASSET_CACHE}"
      WORKING_DIRECTORY "${QUILLMERE_ASSET_CACHE}"
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET TIMEOUT 180)
    if(NOT result EQUAL 0)
      file(REMOVE "${path}")
    endif()
  endif()
  if(EXISTS "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Unpacks the files of `archive` matching `pattern` into `dir`, once per archive version.
function(quillmere_extract archive dir pattern)
  get_filename_component(name "${archive}" NAME)
  if(NOT EXISTS "${dir}/.done-${name}")
    file(REMOVE_RECURSE "${dir}")
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${dir}" PATTERNS "${pattern}")
    file(TOUCH "${dir}/.done-${name}")
  endif()
endfunction()

set(fetched "${CMAKE_CURRENT_BINARY_DIR}/fetched")
set(unpacked "${CMAKE_CURRENT_BINARY_DIR}/unpacked")
set(fetched_files)

# Fonts: the weights the views use, one folder per family. Every subset file names the same family
# and style, so the font database would pick one of them for all text: the latin and latin-ext
# subsets of each weight are merged into one file, so that Polish, Czech, Romanian or Turkish
# letters are drawn in the same face as the rest of the word. The merged file is plain TrueType, not
# WOFF2: registering a face and drawing with it then read the file as it is, where a WOFF2 file is
# unpacked again each time (several milliseconds of every start). Without fontTools only the latin
# subset is used (a latin-ext file alone has no plain Latin letters).
set(font_sets
  "fontsource-newsreader-5.3.0.tgz|Newsreader|newsreader|400,600"
  "fontsource-geist-5.3.0.tgz|Geist|geist|400,500,600")
set(font_merger "${CMAKE_SOURCE_DIR}/scripts/merge-font-subsets.py")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${font_merger}")
# A Python with fontTools and brotli (for woff2): Debian's own first, since a Python earlier in the
# PATH (pyenv, a virtual environment) does not see Debian's python3-fonttools.
find_program(QUILLMERE_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUILLMERE_PYTHON NAMES python3)
set(font_python "")
foreach(candidate IN ITEMS "${QUILLMERE_SYSTEM_PYTHON}" "${QUILLMERE_PYTHON}")
  if(candidate AND NOT font_python)
    execute_process(COMMAND "${candidate}" -c "import fontTools.merge, brotli"
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(result EQUAL 0)
      set(font_python "${candidate}")
    endif()
  endif()
endforeach()
if(NOT font_python)
  message(STATUS "Assets: no Python with fontTools and brotli (python3-fonttools, python3-brotli); "
                 "fonts keep the latin subset only")
endif()
foreach(entry IN LISTS QUILLMERE_ASSET_PACKAGES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 spec)
  list(GET parts 1 archive)
  quillmere_asset_archive("${spec}" "${archive}" path)
  set(archive_path_${archive} "${path}")
  if(NOT path)
    message(STATUS "Assets: ${spec} unavailable (no npm or no network); using fallbacks")
  endif()
endforeach()

foreach(fontset IN LISTS font_sets)
  string(REPLACE "|" ";" parts "${fontset}")
  list(GET parts 0 archive)
  list(GET parts 1 family)
  list(GET parts 2 stem)
  list(GET parts 3 weights)
  string(REPLACE "," ";" weights "${weights}")
  set(path "${archive_path_${archive}}")
  if(NOT path)
    continue()
  endif()
  set(dir "${unpacked}/${family}")
  quillmere_extract("${path}" "${dir}" "package/files/*-normal.woff2")
  foreach(weight IN ITEMS ${weights})
    set(latin "${dir}/package/files/${stem}-latin-${weight}-normal.woff2")
    set(extended "${dir}/package/files/${stem}-latin-ext-${weight}-normal.woff2")
    if(NOT EXISTS "${latin}")
      continue()
    endif()
    set(merged "${fetched}/fonts/${family}/${family}-${weight}.ttf")
    set(latin_only "${fetched}/fonts/${family}/${family}-latin-${weight}.woff2")
    if(font_python AND EXISTS "${extended}")
      if(NOT EXISTS "${merged}" OR "${latin}" IS_NEWER_THAN "${merged}" OR "${extended}" IS_NEWER_THAN "${merged}"
         OR "${font_merger}" IS_NEWER_THAN "${merged}")
        get_filename_component(merged_dir "${merged}" DIRECTORY)
        file(MAKE_DIRECTORY "${merged_dir}")
        execute_process(COMMAND "${font_python}" "${font_merger}" "${merged}" "${latin}" "${extended}"
          RESULT_VARIABLE result ERROR_VARIABLE merge_error OUTPUT_QUIET)
        if(NOT result EQUAL 0)
          file(REMOVE "${merged}")
          message(STATUS "Assets: merging ${family} ${weight} failed (${merge_error}); using the latin subset")
        endif()
      endif()
    endif()
    # Only one file per weight reaches the resources.
    if(EXISTS "${merged}")
      file(REMOVE "${latin_only}")
      list(APPEND fetched_files "${merged}")
    else()
      configure_file("${latin}" "${latin_only}" COPYONLY)
      list(APPEND fetched_files "${latin_only}")
    endif()
  endforeach()
endforeach()

# Icons: only the files the symbol table in src/design/theme/StudioIconTable.h names.
set(icon_table "${CMAKE_SOURCE_DIR}/src/design/theme/StudioIconTable.h")
set(lucide "${archive_path_lucide-static-1.87.0.tgz}")
if(lucide AND EXISTS "${icon_table}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${icon_table}")
  file(STRINGS "${icon_table}" lines REGEX "lucide\\(\"[a-z0-9-]+\"\\)")
  set(icon_names)
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "lucide\\(\"[a-z0-9-]+\"\\)" calls "${line}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "lucide\\(\"([a-z0-9-]+)\"\\)" "\\1" name "${call}")
      list(APPEND icon_names "${name}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES icon_names)
  set(dir "${unpacked}/lucide")
  quillmere_extract("${lucide}" "${dir}" "package/icons/*.svg")
  foreach(name IN LISTS icon_names)
    set(source "${dir}/package/icons/${name}.svg")
    if(EXISTS "${source}")
      set(target "${fetched}/icons/lucide/${name}.svg")
      configure_file("${source}" "${target}" COPYONLY)
      list(APPEND fetched_files "${target}")
    else()
      message(WARNING "Assets: the icon set has no '${name}'")
    endif()
  endforeach()
endif()

if(fetched_files)
  qt_add_resources(quillmere_resources quillmere_fetched_resources
    PREFIX "/" BASE "${fetched}" FILES ${fetched_files})
endif()

# The translations of lmn45cfgui, in two uncompressed resource bundles: the module's texts
# (scannerjt_<l>.qm, beside the pictures of cfgui.qrc; registered while the library is loaded)
# and the driver-page texts' bundle zeldriverconfigui (registered when the library loads; the
# property pages register and unregister it again): zeldriverconfigui_<l>.qm, and qt_<l>.qm,
# Qt's own texts from the system's Qt translations merged per language with lconvert. The .qm
# files are made from our .ts files with lrelease; the module's .ts files follow the sources of
# the forms and of tr() (refresh them with lupdate when those texts change), and carry the Qt
# host's own text (context QtHost, hosts/qthost), which the host reads while the module's
# translations are loaded.
find_package(Qt5 REQUIRED COMPONENTS LinguistTools)
set(LMN45_CFGUI_LANGUAGES pt ru en fr it de es tw cn ko tr)
# The Qt translation of each code (no English file: Qt's texts are English).
set(LMN45_QT_TRANSLATION_cn zh_CN)
set(LMN45_QT_TRANSLATION_de de)
set(LMN45_QT_TRANSLATION_es es)
set(LMN45_QT_TRANSLATION_fr fr)
set(LMN45_QT_TRANSLATION_it it)
set(LMN45_QT_TRANSLATION_ko ko)
set(LMN45_QT_TRANSLATION_pt pt_BR)
set(LMN45_QT_TRANSLATION_ru ru)
set(LMN45_QT_TRANSLATION_tr tr)
set(LMN45_QT_TRANSLATION_tw zh_TW)

set(ts_files "")
set(module_qrc_entries "")
foreach(l ${LMN45_CFGUI_LANGUAGES})
  list(APPEND ts_files ${CMAKE_CURRENT_SOURCE_DIR}/translations/zeldriverconfigui_${l}.ts
       ${CMAKE_CURRENT_SOURCE_DIR}/translations/scannerjt_${l}.ts)
  string(APPEND module_qrc_entries "  <file alias=\"translations/scannerjt_${l}.qm\">${CMAKE_CURRENT_BINARY_DIR}/translations/scannerjt_${l}.qm</file>\n")
endforeach()
set_source_files_properties(${ts_files} PROPERTIES OUTPUT_LOCATION ${CMAKE_CURRENT_BINARY_DIR}/translations)
qt5_add_translation(driver_qm_files ${ts_files})

get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
execute_process(COMMAND ${qmake} -query QT_INSTALL_TRANSLATIONS
  OUTPUT_VARIABLE qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT qt_translations OR NOT EXISTS "${qt_translations}/qtbase_de.qm")
  set(qt_translations /usr/share/qt5/translations)
endif()
set(qrc_entries "")
foreach(l ${LMN45_CFGUI_LANGUAGES})
  string(APPEND qrc_entries "  <file alias=\"translations/zeldriverconfigui_${l}.qm\">${CMAKE_CURRENT_BINARY_DIR}/translations/zeldriverconfigui_${l}.qm</file>\n")
  if(DEFINED LMN45_QT_TRANSLATION_${l})
    set(qt_source ${qt_translations}/qtbase_${LMN45_QT_TRANSLATION_${l}}.qm)
    set(qt_qm ${CMAKE_CURRENT_BINARY_DIR}/translations/qt_${l}.qm)
    add_custom_command(OUTPUT ${qt_qm} COMMAND Qt5::lconvert -i ${qt_source} -o ${qt_qm} DEPENDS ${qt_source}
      COMMENT "Merging Qt's ${l} texts" VERBATIM)
    string(APPEND qrc_entries "  <file alias=\"translations/qt_${l}.qm\">${qt_qm}</file>\n")
  endif()
endforeach()
lmn45_write_file(${CMAKE_CURRENT_BINARY_DIR}/zeldriverconfigui.qrc
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n <qresource prefix=\"/\">\n${qrc_entries} </qresource>\n</RCC>\n")
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/zeldriverconfigui.qrc PROPERTIES SKIP_AUTORCC ON)
qt5_add_resources(driver_bundle ${CMAKE_CURRENT_BINARY_DIR}/zeldriverconfigui.qrc
  OPTIONS -name zeldriverconfigui -no-compress)
target_sources(lmn45cfgui PRIVATE ${driver_bundle})
set_source_files_properties(${driver_bundle} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)

lmn45_write_file(${CMAKE_CURRENT_BINARY_DIR}/scannerjt.qrc
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n <qresource prefix=\"/\">\n${module_qrc_entries} </qresource>\n</RCC>\n")
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/scannerjt.qrc PROPERTIES SKIP_AUTORCC ON)
qt5_add_resources(module_bundle ${CMAKE_CURRENT_BINARY_DIR}/scannerjt.qrc OPTIONS -name scannerjt -no-compress)
target_sources(lmn45cfgui PRIVATE ${module_bundle})
# Qt's resource files each define the same tables in an unnamed scope: one unit each.
set_source_files_properties(${module_bundle} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON SKIP_UNITY_BUILD_INCLUSION ON)

# The QML files of the module Tarvo.App, one per visual component. Paths are relative to
# this folder; each keeps its file name inside the module.
set(_tarvo_qml_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_tarvo_qml_names
  Main.qml
  AppTheme.qml
  BootSplash.qml
  BootError.qml
  SessionGate.qml
)
set(_tarvo_qml_singletons AppTheme.qml)

set(TARVO_QML_FILES)
foreach(name IN LISTS _tarvo_qml_names)
  set(path "${_tarvo_qml_dir}/${name}")
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
  if(name IN_LIST _tarvo_qml_singletons)
    set_source_files_properties("${path}" PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endif()
  list(APPEND TARVO_QML_FILES "${path}")
endforeach()

# Images and fonts the views use, under qrc:/Tarvo/App/assets/...
set(TARVO_QML_RESOURCES)

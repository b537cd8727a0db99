# The QML files of the module Tarvo.App, one per visual component. Paths are relative to
# this folder; each keeps its file name inside the module.
set(_tarvo_qml_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_tarvo_qml_names
  Main.qml
  AppTheme.qml
  BootSplash.qml
  BootError.qml
  SessionGate.qml
  ShortcutsDialog.qml
  ReminderNotice.qml
  AccountMenuBtn.qml
  AccountPanel.qml
  AppDialog.qml
  AppMenu.qml
  AppMenuItem.qml
  AppMenuSeparator.qml
  AuthField.qml
  Avatar.qml
  CardSkeleton.qml
  CarouselArrow.qml
  ChannelCard.qml
  ChannelGrid.qml
  ConfirmLogoutDialog.qml
  ContactLinksMenu.qml
  DesktopEmbedPage.qml
  DesktopHomePage.qml
  DesktopLoginPage.qml
  DialogButton.qml
  EmbedErrorCard.qml
  FocusRing.qml
  EmbedNavigator.qml
  EmbedOverlayButton.qml
  EmptyState.qml
  ErrorState.qml
  HeroCopy.qml
  HighlightBadge.qml
  HomeAppBar.qml
  IconButton.qml
  LiveBadge.qml
  LogoFallback.qml
  MarqueeSlide.qml
  MatchCard.qml
  MatchGrid.qml
  MaterialIcon.qml
  NavPill.qml
  NetworkLogo.qml
  NoticeToast.qml
  PlayerLoadingPopup.qml
  PromoCarousel.qml
  PromoSlide.qml
  RoundedImage.qml
  Shimmer.qml
  SignInBtn.qml
  SkeletonGrid.qml
  SourcePicker.qml
  SourcePickerDialog.qml
  SourceTile.qml
  SourceHealthChip.qml
  SourceTileMenu.qml
  Spinner.qml
  SubTab.qml
  SubTabBar.qml
  SubmitButton.qml
  TeamCell.qml
  TintedImage.qml
  CountdownBanner.qml
  DeviceRow.qml
  DevicesCard.qml
  GuestCard.qml
  InAppMessageDialog.qml
  InfoTile.qml
  MatchDetailBody.qml
  MatchDetailPage.qml
  MatchHeader.qml
  MiniChip.qml
  OfflineState.qml
  PlayerAppIcon.qml
  PlayerCard.qml
  PlayerTile.qml
  ProfileCard.qml
  StreamTile.qml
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
foreach(name icon_app.png icon_match.png icon_highlight.png icon_channels.png)
  set(path "${PROJECT_SOURCE_DIR}/assets/images/${name}")
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "assets/images/${name}")
  list(APPEND TARVO_QML_RESOURCES "${path}")
endforeach()

# Fonts come from Debian packages (scripts/setup installs them) and are copied into the
# resources, so the app renders the same on machines without them: Inter (OFL) for Latin
# text, Padauk (OFL) for Myanmar script, Material Icons (Apache-2.0) for the icons, drawn by
# ligature name.
set(_tarvo_fonts
  "/usr/share/fonts/opentype/inter/Inter-Regular.otf"
  "/usr/share/fonts/opentype/inter/Inter-Medium.otf"
  "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"
  "/usr/share/fonts/opentype/inter/Inter-Bold.otf"
  "/usr/share/fonts/opentype/inter/Inter-Black.otf"
  "/usr/share/fonts/truetype/padauk/Padauk-Regular.ttf"
  "/usr/share/fonts/truetype/padauk/Padauk-Bold.ttf"
  "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
)
foreach(font IN LISTS _tarvo_fonts)
  if(NOT EXISTS "${font}")
    message(FATAL_ERROR "Font ${font} is missing: run scripts/setup")
  endif()
  get_filename_component(font_name "${font}" NAME)
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/bundled_fonts/${font_name}")
  configure_file("${font}" "${copy}" COPYONLY)
  set_source_files_properties("${copy}" PROPERTIES QT_RESOURCE_ALIAS "assets/fonts/${font_name}")
  list(APPEND TARVO_QML_RESOURCES "${copy}")
endforeach()

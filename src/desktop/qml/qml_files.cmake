# The QML files of the module Tarvo.App, one per visual component, grouped by screen: app/
# (the window, start-up and app-wide overlays), common/ (widgets every screen uses), home/,
# auth/, account/, match/ (the match page and the source picker) and player/ (the embedded
# page). Paths are relative to this folder; each keeps its bare file name inside the module,
# so a move between folders changes no type name and no import.
set(_tarvo_qml_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_tarvo_qml_names
  # app
  app/Main.qml
  app/AppTheme.qml
  app/BootSplash.qml
  app/BootError.qml
  app/SessionGate.qml
  app/HomeStack.qml
  app/StackMatchPage.qml
  app/StackLoginPage.qml
  app/ShortcutsDialog.qml
  app/ReminderNotice.qml
  app/NoticeToast.qml
  app/PlayerLoadingPopup.qml
  # common
  common/AppDialog.qml
  common/AppMenu.qml
  common/AppMenuItem.qml
  common/AppMenuSeparator.qml
  common/Avatar.qml
  common/CardSkeleton.qml
  common/DialogButton.qml
  common/FocusRing.qml
  common/EmptyState.qml
  common/ErrorState.qml
  common/HiddenScore.qml
  common/HighlightBadge.qml
  common/IconButton.qml
  common/LiveBadge.qml
  common/LogoFallback.qml
  common/MaterialIcon.qml
  common/NetworkLogo.qml
  common/RoundedImage.qml
  common/Shimmer.qml
  common/SkeletonGrid.qml
  common/Spinner.qml
  common/SpoilerSwitch.qml
  common/TintedImage.qml
  common/InfoTile.qml
  common/MiniChip.qml
  common/OfflineState.qml
  # home
  home/AccountMenuBtn.qml
  home/CarouselArrow.qml
  home/ChannelCard.qml
  home/ChannelGrid.qml
  home/ConfirmLogoutDialog.qml
  home/ContactLinksMenu.qml
  home/DesktopHomePage.qml
  home/HeroCopy.qml
  home/HomeAppBar.qml
  home/MarqueeSlide.qml
  home/MatchCard.qml
  home/MatchGrid.qml
  home/NavPill.qml
  home/PromoCarousel.qml
  home/PromoSlide.qml
  home/SignInBtn.qml
  home/SubTab.qml
  home/SubTabBar.qml
  home/TeamCell.qml
  home/InAppMessageDialog.qml
  # auth
  auth/AuthField.qml
  auth/DesktopLoginPage.qml
  auth/SubmitButton.qml
  # account
  account/AccountPanel.qml
  account/DeviceRow.qml
  account/DevicesCard.qml
  account/GuestCard.qml
  account/PlayerAppIcon.qml
  account/PlayerCard.qml
  account/PlayerTile.qml
  account/ProfileCard.qml
  account/SpoilerCard.qml
  # match
  match/SourcePicker.qml
  match/SourcePickerDialog.qml
  match/SourceTile.qml
  match/SourceHealthChip.qml
  match/SourceTileMenu.qml
  match/CountdownBanner.qml
  match/MatchDetailBody.qml
  match/MatchDetailPage.qml
  match/MatchHeader.qml
  match/StreamTile.qml
  # player
  player/DesktopEmbedPage.qml
  player/EmbedErrorCard.qml
  player/EmbedNavigator.qml
  player/EmbedOverlayButton.qml
)
set(_tarvo_qml_singletons app/AppTheme.qml)

set(TARVO_QML_FILES)
foreach(name IN LISTS _tarvo_qml_names)
  set(path "${_tarvo_qml_dir}/${name}")
  get_filename_component(alias "${name}" NAME)
  set_source_files_properties("${path}" PROPERTIES QT_RESOURCE_ALIAS "${alias}")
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

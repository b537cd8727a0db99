#pragma once

#include "shared/models/link_model.h"

#include <QString>

namespace tarvo {

// What a player window plays, as a comparable text: "youtube:<id>" for a YouTube link, else
// "stream|<media URL>|<kid>|<key>". Headers and referer are not part of it: the same stream
// with other headers is the same stream. Throws for a malformed pipe header part.
QString rivexPlayerPlayKeyFor(const LinkModel &link);

// True for links only the Rivex Player can play: YouTube, DASH types, and URLs whose path
// ends ".mpd". Such links never go to an outside player. Throws for a malformed pipe header
// part.
bool shouldForceRivexPlayer(const LinkModel &link);

} // namespace tarvo

#pragma once

#include <QtGlobal>

#include <chrono>

namespace tarvo {

// Timings and limits of the player server's upstream traffic. Tests shorten the timings.
struct RivexPlayerServerPolicy {
    using Ms = std::chrono::milliseconds;

    // Until the request is on the wire (connection made).
    Ms connectTimeout{8000};
    // From then until the response head arrives.
    Ms headTimeout{12000};
    // Reading a whole playlist body.
    Ms playlistBodyTimeout{12000};
    // Reading the first bytes of a probed segment.
    Ms probeBodyTimeout{12000};
    // Streaming one media segment or image frame to the player.
    Ms transferTimeout{20000};
    // Pause before retry n (counting from 1) is n times this.
    Ms retryStep{250};
    int playlistAttempts = 3;
    // A playlist is fetched again whenever the player asks for it (live lists change), except
    // the first time within this long of the fetch that registered it: the probe has just
    // fetched and rewritten the very playlists the player asks for next.
    Ms freshPlaylistReuse{3000};
    // A session's stream is analysed as soon as the session is made (unless this is off); its
    // page's probe takes that answer within this long of it.
    bool earlyProbe = true;
    Ms earlyProbeReuse{8000};
    int mediaAttempts = 5;

    // Bounds against hostile upstreams. A playlist body larger than this fails its fetch; one
    // probe or refresh follows at most this many child playlists (a self-referencing master
    // would otherwise fan out without end within the depth limit).
    qint64 maxPlaylistBytes = 16 * 1024 * 1024;
    int maxPlaylistFetchesPerTree = 256;
    // Entries (URI lines and tags with a URI) one playlist, and one probe's or refresh's
    // whole tree, may hold: each becomes a record of the server, so bytes alone do not bound
    // the memory (16 MiB of two-byte lines are millions of entries). Real streams have a few
    // thousand at most.
    int maxPlaylistEntries = 20000;
    int maxTreeEntries = 100000;
    // How much of an unwanted error body is read before the request is dropped instead.
    qint64 maxDiscardBytes = 1024 * 1024;
    // Bytes Qt may buffer per upstream transfer while the player is not reading.
    qint64 upstreamReadBufferBytes = 256 * 1024;

    // Serve only what an outside player fetches (/hls_manifest, /hls_media, /hls_image): the
    // player page, its scripts, sessions and the probe answer 404. For the app-wide server,
    // which no page of its own ever loads from.
    bool handoffRoutesOnly = false;
};

} // namespace tarvo

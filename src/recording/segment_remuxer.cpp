/*
 * Wraps a RemuxEngine made by a factory that is looked up once per process, from a linked symbol
 * or from the engine library found beside this code. When no factory was found, the constructor
 * leaves m_engine empty. In that case open(), append(), finish() and isOpen() return false, and
 * stats() returns m_unavailable, whose lastError carries the load error.
 */
#include "recording/segment_remuxer.h"

#include <QByteArray>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace tarvo::recording {

namespace {

struct EngineLibrary {
    RemuxEngineFactory factory = nullptr;
    QString error;
};

// The engine library, loaded once per run and kept to its end. A program that links it
// (tests, benches) has its entry point already; the app finds it beside its own library.
const EngineLibrary &engineLibrary() {
    static EngineLibrary library;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_DEFAULT searches everything already loaded, so a linked engine is used without
        // opening the library.
        if (void *linked = dlsym(RTLD_DEFAULT, kRemuxEngineFactorySymbol)) {
            library.factory = reinterpret_cast<RemuxEngineFactory>(linked);
            return;
        }
        Dl_info self{};
        // dladdr on this function's own address gives the file that holds this code, and the
        // library is expected in the same folder.
        if (dladdr(reinterpret_cast<void *>(&engineLibrary), &self) == 0 || self.dli_fname == nullptr) {
            library.error = QStringLiteral("cannot tell where the app's libraries are");
            return;
        }
        const QByteArray path =
            QFile::encodeName(QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath() + u'/' +
                              QLatin1String(kRemuxEngineLibrary));
        // The handle is never closed, so the factory pointer stays valid for the rest of the run.
        void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char *why = dlerror();
            // dlerror() may return null, and then the path alone serves as the message.
            library.error = why != nullptr ? QString::fromLocal8Bit(why) : QFile::decodeName(path);
            return;
        }
        library.factory = reinterpret_cast<RemuxEngineFactory>(dlsym(handle, kRemuxEngineFactorySymbol));
        if (library.factory == nullptr) {
            library.error = QFile::decodeName(path) + QStringLiteral(" has no remuxer");
        }
    });
    return library;
}

} // namespace

SegmentRemuxer::SegmentRemuxer(RemuxPolicy policy) {
    const EngineLibrary &library = engineLibrary();
    if (library.factory != nullptr) {
        m_engine.reset(library.factory(&policy));
    }
}

SegmentRemuxer::~SegmentRemuxer() = default; // the engine finishes an open file itself

bool SegmentRemuxer::open(const QString &filePath) {
    if (!m_engine) {
        m_unavailable.lastError = QStringLiteral("recording is unavailable: ") + engineLibrary().error;
        return false;
    }
    return m_engine->open(filePath);
}

bool SegmentRemuxer::append(const RecordedSegment &segment) {
    if (!m_engine) {
        m_unavailable.lastError = QStringLiteral("not recording");
        // Counting here keeps stats() showing the skipped segments even without an engine.
        ++m_unavailable.segmentsSkipped;
        return false;
    }
    return m_engine->append(segment);
}

bool SegmentRemuxer::finish() {
    // Without an engine this returns false, and lastError keeps what open() or append() set.
    return m_engine && m_engine->finish();
}

bool SegmentRemuxer::isOpen() const {
    return m_engine && m_engine->isOpen();
}

const RemuxStats &SegmentRemuxer::stats() const {
    return m_engine ? m_engine->stats() : m_unavailable;
}

} // namespace tarvo::recording

/*
 * Carries out one copy, move or delete request. First the source is resolved into a list of paths:
 * the named path itself, or the entries of its folder that match the wildcard. Each path is then
 * handled in turn, with progress reported before each one and once at the end. Any failed step
 * throws OperationFailure with a German text built by fail, and runFileOperation turns that into a
 * result. Moves and deletes first consult one open-file table per run, either the caller's or one
 * taken here. Files are copied to a randomly named aside file and then renamed over the target.
 */
#include "platform/os/FileOperation.h"

#include "platform/os/DirListing.h"
#include "platform/os/FileUsage.h"

#include <QFile>

#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace kvt::os {

namespace {

// Thrown inside the operation; becomes the result's error text.
struct OperationFailure
{
    QString text;
};

// The path goes through Qt's local 8-bit file-name encoding, so the bytes match what QFile would
// open; toQString reverses this.
fs::path toPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString toQString(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

QString reason(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// The pattern's %1 receives the path, the error's message follows after ": " when an error is set,
// and the addition comes last, e.g. "„/a/b“ konnte nicht kopiert werden: <message>; die
// Zwischendatei …".
[[noreturn]] void fail(const QString &pattern, const fs::path &path, const std::error_code &error = {},
                       const QString &addition = QString())
{
    QString text = pattern.arg(toQString(path));
    if (error)
        text += QStringLiteral(": ") + reason(error);
    throw OperationFailure{text + addition};
}

bool pathExists(const fs::path &path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

bool isDirectory(const fs::path &path)
{
    std::error_code error;
    // A link to a folder counts as a folder here.
    return fs::is_directory(fs::status(path, error)); // follows links, as the listing does
}

// Every file below (or at) path that a process holds open or mapped; the message is the one the
// original platform gives, also when it is this process.
void refuseWhenInUse(const fs::path &path, const OpenFileTable &openFiles)
{
    const bool folder = isDirectory(path);
    if (!folder && openFiles.isInUse(toQString(path)))
        fail(QStringLiteral("„%1“ wird von einem anderen Prozess verwendet"), path);
    // A linked folder is not descended into; only files below a real folder are asked, folders
    // themselves never.
    if (folder && !fs::is_symlink(path)) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_directory() && openFiles.isInUse(toQString(it->path())))
                fail(QStringLiteral("„%1“ wird von einem anderen Prozess verwendet"), it->path());
        }
    }
}

// For target /x/a.txt this gives /x/a.txt.kvt-<number>.tmp in the same folder, so the later rename
// stays on one file system; the generator is seeded once and shared by all calls.
fs::path asideName(const fs::path &target)
{
    static std::mt19937 generator{std::random_device{}()};
    fs::path aside = target;
    aside += ".kvt-" + std::to_string(generator()) + ".tmp";
    return aside;
}

// Removes what a failed copy left aside; the text to add to the failure when that fails too.
QString removeAside(const fs::path &aside)
{
    std::error_code error;
    // Nothing left aside, or a successful removal, adds no text to the failure.
    if (!pathExists(aside) || fs::remove(aside, error))
        return QString();
    return QStringLiteral("; die Zwischendatei „%1“ konnte nicht entfernt werden: %2")
        .arg(toQString(aside), reason(error));
}

void copyFile(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    if (isDirectory(to)) {
        // A file cannot replace a folder of the same name.
        fail(QStringLiteral("„%1“ kann nicht überschrieben werden: es ist ein Ordner"), to);
    }
    const fs::path aside = asideName(to);
    // overwrite_existing replaces a leftover that happens to have the same random name.
    if (!fs::copy_file(from, aside, fs::copy_options::overwrite_existing, error))
        fail(QStringLiteral("„%1“ konnte nicht kopiert werden"), from, error, removeAside(aside));
    // A separate error code, so a time that cannot be read or set does not fail the copy.
    std::error_code timeError;
    const auto modified = fs::last_write_time(from, timeError);
    if (!timeError)
        fs::last_write_time(aside, modified, timeError); // the time is kept where it can be
    // Only now is an existing target file replaced, so any earlier failure leaves its old content
    // whole.
    fs::rename(aside, to, error);
    if (error)
        fail(QStringLiteral("„%1“ konnte nicht kopiert werden"), from, error, removeAside(aside));
}

// Recursive: a file goes to copyFile, while a folder is created and each of its entries is copied
// to to/<name>.
void copyTree(const fs::path &from, const fs::path &to)
{
    if (fs::is_symlink(from) && isDirectory(from)) {
        // A linked folder is copied as the link, so that a link back up cannot recurse forever.
        std::error_code error;
        // copy_symlink does not overwrite, so an existing target is removed first; a failed
        // removal then shows up as the copy's error.
        if (pathExists(to))
            fs::remove(to, error);
        fs::copy_symlink(from, to, error);
        if (error)
            fail(QStringLiteral("„%1“ konnte nicht kopiert werden"), from, error);
        return;
    }
    if (!isDirectory(from)) {
        copyFile(from, to);
        return;
    }
    std::error_code error;
    fs::create_directories(to, error);
    // create_directories reports no error when the folder already exists, so the check is made on
    // the result; a file of that name fails here.
    if (error || !isDirectory(to))
        fail(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden"), to, error);
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        copyTree(it->path(), to / it->path().filename());
    if (error)
        fail(QStringLiteral("Der Ordner „%1“ konnte nicht gelesen werden"), from, error);
}

void removeTree(const fs::path &path)
{
    std::error_code error;
    fs::remove_all(path, error);
    // remove_all treats a path that does not exist as success.
    if (error)
        fail(QStringLiteral("„%1“ konnte nicht gelöscht werden"), path, error);
}

void moveTree(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    // A link to a folder counts as not a folder, so it is renamed as a link rather than merged.
    const bool fromDir = isDirectory(from) && !fs::is_symlink(from);
    if (fromDir && isDirectory(to)) {
        // Merge into the existing folder, as the shell does.
        for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
            moveTree(it->path(), to / it->path().filename());
        if (error)
            fail(QStringLiteral("Der Ordner „%1“ konnte nicht gelesen werden"), from, error);
        // After every entry has been moved the source is empty, so a plain remove suffices.
        fs::remove(from, error);
        if (error)
            fail(QStringLiteral("„%1“ konnte nicht gelöscht werden"), from, error);
        return;
    }
    // A file cannot take the place of a folder, as in copyFile.
    if (!fromDir && isDirectory(to))
        fail(QStringLiteral("„%1“ kann nicht überschrieben werden: es ist ein Ordner"), to);
    fs::rename(from, to, error);
    if (!error)
        return;
    // Only a move across file systems, e.g. from /home on one disk to a mounted stick, falls back
    // to copying.
    if (error != std::errc::cross_device_link)
        fail(QStringLiteral("„%1“ konnte nicht verschoben werden"), from, error);
    copyTree(from, to);
    // The source is removed only after the whole copy has succeeded, so a failed copy leaves the
    // source in place.
    removeTree(from);
}

// Compares component by component after resolving links: inner /a/b/c lies inside outer /a/b, but
// /a/bc does not, since "bc" differs from "b". Empty components of outer, from a trailing slash,
// are skipped, and resolution errors are ignored.
bool isInside(const fs::path &inner, const fs::path &outer)
{
    std::error_code error;
    const fs::path a = fs::weakly_canonical(inner, error);
    const fs::path b = fs::weakly_canonical(outer, error);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty())
            continue;
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

struct Selection
{
    std::vector<fs::path> sources;
    // Set when the last component held wildcards; every source then goes inside the target folder.
    bool wildcard = false;
};

Selection selectSources(const FileOperationRequest &request)
{
    Selection selection;
    const QString name = lastComponent(request.from);
    if (!hasWildcards(name)) {
        const fs::path source = toPath(request.from);
        if (!pathExists(source))
            fail(QStringLiteral("„%1“ wurde nicht gefunden"), source);
        selection.sources.push_back(source);
        return selection;
    }
    selection.wildcard = true;
    const QString folder = folderPart(request.from);
    // A wildcard that matches nothing gives an empty list, and the run then succeeds without doing
    // anything.
    const auto entries = listDirectory(folder, name);
    if (!entries)
        fail(QStringLiteral("Der Ordner „%1“ wurde nicht gefunden"), toPath(folder));
    for (const DirEntry &entry : *entries) {
        if (!(request.filesOnly && entry.isDir))
            selection.sources.push_back(toPath(folder) / toPath(entry.name));
    }
    return selection;
}

// Where one source goes: inside the target when that is an existing folder (or a wildcard set is
// handled), else to the target name itself. A folder onto an existing folder of its own name is
// merged into it.
fs::path destinationOf(const fs::path &source, const fs::path &target, bool intoFolder)
{
    if (intoFolder)
        return target / source.filename();
    // Examples for source /a/docs: target /b/new, which does not exist, gives /b/new; an existing
    // folder /b gives /b/docs; an existing folder /b/docs gives /b/docs, merged.
    if (!isDirectory(target))
        return target;
    if (isDirectory(source) && source.filename() == target.filename())
        return target;
    return target / source.filename();
}

void run(const FileOperationRequest &request)
{
    const Selection selection = selectSources(request);
    const int total = int(selection.sources.size());
    // Reading /proc is the costly part: skipped when a wildcard selected nothing.
    const bool needsUsage = request.kind != FileOperationKind::Copy && total > 0;
    // A table is taken here only when it is needed and the caller did not bring one.
    const OpenFileTable ownTable =
        needsUsage && !request.openFiles ? OpenFileTable::snapshot() : OpenFileTable();
    const OpenFileTable &openFiles = request.openFiles ? *request.openFiles : ownTable;
    const fs::path target = toPath(request.to);
    if (request.kind != FileOperationKind::Delete) {
        if (request.to.isEmpty())
            fail(QStringLiteral("Kein Ziel für „%1“ angegeben"), toPath(request.from));
        // The target folder of a wildcard set is created only when something matched; its error
        // code is passed on when that fails.
        if (selection.wildcard && !selection.sources.empty()) {
            std::error_code error;
            fs::create_directories(target, error);
            if (!isDirectory(target))
                fail(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden"), target, error);
        }
    }
    int done = 0;
    for (const fs::path &source : selection.sources) {
        if (request.progress)
            request.progress(done, total);
        if (needsUsage)
            refuseWhenInUse(source, openFiles);
        if (request.kind == FileOperationKind::Delete) {
            removeTree(source);
        } else {
            const fs::path destination = destinationOf(source, target, selection.wildcard);
            // Copying /a to /a/sub gives destination /a/sub/a, which lies inside /a and is refused
            // before any recursion starts.
            if (isDirectory(source) && isInside(destination, source))
                fail(QStringLiteral("„%1“ kann nicht in sich selbst kopiert oder verschoben werden"), source);
            std::error_code error;
            // equivalent fails, with error set, when the destination does not exist yet, so this
            // refuses only an existing file that is the same as the source.
            if (fs::equivalent(source, destination, error))
                fail(QStringLiteral("Quelle und Ziel sind dieselbe Datei: „%1“"), source);
            // Missing folders on the way to the target are created, as the shell does.
            fs::create_directories(destination.parent_path(), error);
            if (request.kind == FileOperationKind::Copy)
                copyTree(source, destination);
            else
                moveTree(source, destination);
        }
        ++done;
    }
    if (request.progress)
        request.progress(total, total);
}

} // namespace

// Besides OperationFailure, a filesystem_error from a std::filesystem call made without an error
// code becomes a result; other exception types pass through.
FileOperationResult runFileOperation(const FileOperationRequest &request)
{
    try {
        run(request);
        return {};
    } catch (const OperationFailure &failure) {
        return {false, failure.text};
    } catch (const fs::filesystem_error &error) {
        return {false,
                QStringLiteral("Dateioperation fehlgeschlagen: ") + QString::fromLocal8Bit(error.what())};
    }
}

} // namespace kvt::os

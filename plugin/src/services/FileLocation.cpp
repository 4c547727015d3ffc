#include "services/FileLocation.hpp"

#include "GSRoot/Exceptions.hpp"
#include "InputOutput/File.hpp"
#include "InputOutput/FileSystem.hpp"
#include "InputOutput/Folder.hpp"
#include "Shell/ShellExecute.hpp"

#include <memory>

namespace {
constexpr int AccessDeniedTreatment = 2;
}

bool EnsureFolderExists(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err == IO::FileNotFound)
        return IO::fileSystem.CreateFolder(location, AccessDeniedTreatment) == NoError;
    return err == NoError && type == IO::FileSystem::Folder;
}

bool EnsureFileExists(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err == IO::FileNotFound) {
        if (IO::fileSystem.CreateFile(location) != NoError)
            return false;
        IO::File file(location, IO::File::Fail);
        file.SetWriteProtection(false);
        return true;
    }
    return err == NoError && type == IO::FileSystem::File;
}

bool RecreateFile(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err != IO::FileNotFound) {
        if (err != NoError || type != IO::FileSystem::File)
            return false;
        IO::fileSystem.Delete(location, 0, AccessDeniedTreatment);
    }
    if (IO::fileSystem.CreateFile(location) != NoError)
        return false;
    IO::File file(location, IO::File::Fail);
    file.SetWriteProtection(false);
    return true;
}

bool LocationExists(const IO::Location& location) {
    return IO::fileSystem.GetType(location, nullptr) != IO::FileNotFound;
}

IO::Location* EnsureFolderPath(int specialLocationId, const GS::UniString& relativePath) {
    auto location = std::make_unique<IO::Location>();
    const GS::Array<GS::UniString> components = relativePath.Split("/");
    if (IO::fileSystem.GetSpecialLocation(specialLocationId, location.get()) != NoError)
        return nullptr;
    for (USize i = 0; i + 1 < components.GetSize(); ++i) {
        location->AppendToLocal(IO::Name(components[i]));
        if (!EnsureFolderExists(*location))
            throw GS::GSException(GS::UniString("Failed to ensure directory ") + components[i], APIERR_GENERAL,
                                  nullptr, 0, nullptr);
    }
    location->AppendToLocal(IO::Name(components.GetLast()));
    return location.release();
}

namespace {
// The temporary folder, or an exception: without it a temporary name would stand on its own and the file
// would land wherever the process happens to be.
IO::Location TempRoot(bool alternative) {
    IO::Location root;
    if (IO::fileSystem.GetSpecialLocation(alternative ? IO::FileSystem::AlternativeTemporary : IO::FileSystem::Temporary,
                                          &root) != NoError)
        throw GS::GeneralException("Failed to find the temporary folder", APIERR_GENERAL);
    return root;
}

IO::Name UnusedName(const IO::Location& folderLocation, const GS::UniString& base, const GS::UniString& extension) {
    IO::Name name;
    if (IO::Folder(folderLocation, IO::Folder::Fail).GenerateUnusedName(base, extension, &name) != NoError)
        throw GS::GeneralException("Failed to find a free name in the temporary folder", APIERR_GENERAL);
    return name;
}
} // namespace

IO::Location MakeTempFileLocation(const GS::UniString& extension, bool alternative) {
    IO::Location location = TempRoot(alternative);
    location.AppendToLocal(UnusedName(location, GS::UniString(), extension));
    return location;
}

IO::Location MakeTempFolder(bool alternative) {
    IO::Location location = TempRoot(alternative);
    const IO::Name name = UnusedName(location, IO::Folder::DefaultBase, GS::UniString());
    IO::Folder(location, IO::Folder::Fail).CreateFolder(name, AccessDeniedTreatment);
    location.AppendToLocal(name);
    return location;
}

GSHandle ReadFileToHandle(const IO::Location& location) {
    IO::File file(location, IO::File::Fail);
    UInt64 length = 0;
    // A length that cannot be read is taken as nothing to read; no length is made up.
    if (file.GetDataLength(&length) != NoError || length == 0)
        return nullptr;
    if (length > static_cast<UInt64>(static_cast<USize>(-1)))
        return nullptr;
    file.Open(IO::File::ReadMode, AccessDeniedTreatment);
    GSHandle handle = BMAllocateHandle(static_cast<Int64>(length), 2, 0);
    if (handle == nullptr)
        return nullptr;
    file.ReadBin(*handle, static_cast<USize>(length));
    file.Close();
    return handle;
}

GS::UniString ReadFileToString(const IO::Location& location, GS::CharCode code) {
    GSHandle handle = ReadFileToHandle(location);
    if (handle == nullptr)
        return GS::UniString();
    GS::UniString text(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)), code);
    BMKillHandle(&handle);
    return text;
}

bool WriteHandleToFile(const IO::Location& location, GSConstHandle handle) {
    if (!EnsureFileExists(location))
        return false;
    IO::File file(location, IO::File::Fail);
    file.Open(IO::File::WriteMode, AccessDeniedTreatment);
    if (handle != nullptr)
        file.WriteBin(*handle, static_cast<USize>(BMGetHandleSize(handle)));
    file.Flush();
    file.Close();
    return true;
}

int OpenWithShell(const char* verb, const char* target) { return ShellExecuteA(nullptr, verb, target, nullptr, nullptr, 1); }

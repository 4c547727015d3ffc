/*
 * Checks its location through fileSystem once, on construction, and keeps the answer as a status
 * that Enumerate and GenerateUnusedName return before doing anything. Each operation builds a
 * child location by appending a name and queries fileSystem or std::filesystem about it.
 * CreateFolder and Rename first pass names through IsPlainName, so each stays one entry of this
 * folder.
 */
#include "InputOutput/Folder.hpp"

#include <algorithm>
#include <vector>

namespace IO {

const GS::UniString Folder::DefaultBase("Untitled");

// "a/b", ".." and a name holding a NUL are refused, while "..x" and ".hidden" pass.
bool IsPlainName(const Name& name) {
    const GS::UniString& text = name.ToString();
    return !text.IsEmpty() && text != "." && text != ".." && !text.Contains("/") && !text.Contains("\\") &&
           !text.Contains(GS::UniString(std::u32string(1, U'\0')));
}

Folder::Folder(const Location& location, OnNotFound onNotFound) : location_(location) {
    FileSystem::Type type = FileSystem::Nothing;
    status_ = fileSystem.GetType(location, &type);
    if (status_ == FileNotFound && onNotFound == Create) {
        std::error_code ec;
        // Makes every missing parent as well, unlike CreateFolder, which makes one level.
        std::filesystem::create_directories(location.ToPath(), ec);
        status_ = ec ? IOFailure : NoError;
    } else if (status_ == NoError && type != FileSystem::Folder) {
        status_ = IOFailure;
    }
}

GSErrCode Folder::Enumerate(const std::function<void(const Name& name, bool isFolder)>& visit) const {
    if (status_ != NoError)
        return status_;
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;
    // All entries are gathered before sorting, and a link to a folder counts as no folder. When
    // the folder can't be opened, nothing is visited and IOFailure is returned.
    for (const auto& entry : std::filesystem::directory_iterator(location_.ToPath(), ec)) {
        std::error_code typeError;
        entries.emplace_back(entry.path().filename().string(), entry.is_directory(typeError) && !entry.is_symlink(typeError));
    }
    if (ec)
        return IOFailure;
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries)
        visit(Name(GS::UniString(name, GS::CC_System)), isFolder);
    return NoError;
}

GSErrCode Folder::GenerateUnusedName(const GS::UniString& base, const GS::UniString& extension, Name* result) const {
    if (result == nullptr || status_ != NoError)
        return status_ != NoError ? status_ : Error;
    // Any answer but FileNotFound, errors included, counts as taken. With base "Plan" and
    // extension "zip", when Plan1.zip exists the result is Plan2.zip.
    for (unsigned number = 1; number < 1000000; ++number) {
        GS::UniString text = base + GS::UniString(std::to_string(number));
        if (!extension.IsEmpty())
            text += GS::UniString(".") + extension;
        Location candidate = location_;
        candidate.AppendToLocal(Name(text));
        if (fileSystem.GetType(candidate, nullptr) == FileNotFound) {
            *result = Name(text);
            return NoError;
        }
    }
    return IOFailure;
}

Name Folder::GenerateUnusedName(const GS::UniString& base, const GS::UniString& extension) const {
    Name name;
    // The error is dropped, so the name stays empty when no number was free or the folder's status
    // was bad.
    GenerateUnusedName(base, extension, &name);
    return name;
}

GSErrCode Folder::CreateFolder(const Name& name, int accessDenied) const {
    if (!IsPlainName(name))
        return Error;
    Location target = location_;
    target.AppendToLocal(name);
    return fileSystem.CreateFolder(target, accessDenied);
}

GSErrCode Folder::Rename(const Name& oldName, const Name& newName, bool replace) const {
    if (!IsPlainName(oldName) || !IsPlainName(newName))
        return Error;
    Location from = location_, to = location_;
    from.AppendToLocal(oldName);
    to.AppendToLocal(newName);
    // Every failure of the query on the source is reported as FileNotFound.
    if (fileSystem.GetType(from, nullptr) != NoError)
        return FileNotFound;
    if (!replace && fileSystem.GetType(to, nullptr) != FileNotFound)
        return AlreadyExists;
    std::error_code ec;
    std::filesystem::rename(from.ToPath(), to.ToPath(), ec);
    return ec ? IOFailure : NoError;
}

GSErrCode Folder::Contains(const Name& name, bool* exists) const {
    if (exists == nullptr)
        return Error;
    Location target = location_;
    target.AppendToLocal(name);
    const GSErrCode err = fileSystem.GetType(target, nullptr);
    *exists = err == NoError;
    // exists is true only when the query succeeded. A missing entry answers NoError; other errors
    // are returned with exists false.
    return err == FileNotFound ? NoError : err;
}

} // namespace IO

#pragma once
// Registration-free creation of COM objects. Two process-wide tables, filled
// from the type libraries of component files, name the classes the program
// may create straight from their library file: LIBRARY.CLASS (upper case) ->
// class id, and class id -> the library's full path. A later registration of
// the same name or id replaces the earlier entry. Classes missing from the
// tables are created through the registry (platform/Com.h).
//
// The tables are not locked: they are filled on the main thread during
// start-up and the update run (a registration left to the first use at the
// first creation, which is the main thread's too), before any object is
// created elsewhere.
#include "platform/ComTypes.h"

#include <QString>

// Enters every co-class of the file's type library into both tables. Raises
// the loader's error when the file carries no readable type library; entries
// made before a failure stay.
void RegisterComLibrary(const QString &fileName);
// RegisterComLibrary of the file at the first use of the tables (a lookup,
// a creation or another registration), in the order of the calls: a run
// that never creates an object never loads the library. The loader's error
// is raised by that first use; the file is not tried again.
void RegisterComLibraryOnFirstUse(const QString &fileName);
// RegisterComLibrary for every file of folder whose name matches mask, in
// enumeration order; no match is not an error.
void RegisterComLibraries(const QString &folder, const QString &mask);

// An object of the class registered as LIBRARY.CLASS (any case). Raises
// EOleSysError "Класс <name> не зарегистрирован." for an unknown name.
TComPtr<IUnknown> CreateComObjectByName(const QString &name);
// An object of the class: from its library file when the tables have it (a
// failure there carries the library and the class in its message), from the
// registry otherwise ("Класс {id} не зарегистрирован.").
TComPtr<IUnknown> CreateComObjectByGUID(const TGUID &classId);

// Whether the class-file table has the class.
bool ComClassRegistered(const TGUID &classId);
// The library file entered for the class; empty when there is none.
QString ComClassFile(const TGUID &classId);

// Drops the process's reference to a component file once, if it is loaded
// (the temporary copy of the server interface library at the end of a run),
// and a registration of it still waiting for its first use.
// Objects made from it must have been released.
void UnloadComLibrary(const QString &fileName);

// Empties both tables and the waiting registrations, as in a fresh process (tests).
void ResetComTables();

#pragma once

#include <QtCore/qglobal.h>

// VELMORIXCUSTOMLIBRARY_HIDDEN_COPY: the sources are built into another library as a private
// copy of its own, whose symbols must not bind to this library's in a process that loads both.
#if defined(VELMORIXCUSTOMLIBRARY_HIDDEN_COPY)
#  define VELMORIXCUSTOMLIBRARY_EXPORT Q_DECL_HIDDEN
#elif defined(VELMORIXCUSTOMLIBRARY_LIBRARY)
#  define VELMORIXCUSTOMLIBRARY_EXPORT Q_DECL_EXPORT
#else
#  define VELMORIXCUSTOMLIBRARY_EXPORT Q_DECL_IMPORT
#endif

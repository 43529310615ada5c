#pragma once

#include <QtCore/qglobal.h>

// Every widget library that sends parameter requests takes the control frame sources into itself:
// the panels' library exports them (VELMORIXCONTROLFRAME_LIBRARY); any other keeps a hidden copy
// (VELMORIXCONTROLFRAME_HIDDEN_COPY), whose symbols must not bind to the panels' ones in a
// process that loads both.
#if defined(VELMORIXCONTROLFRAME_HIDDEN_COPY)
#  define VELMORIXCONTROLFRAME_EXPORT Q_DECL_HIDDEN
#elif defined(VELMORIXCONTROLFRAME_LIBRARY)
#  define VELMORIXCONTROLFRAME_EXPORT Q_DECL_EXPORT
#else
#  define VELMORIXCONTROLFRAME_EXPORT Q_DECL_IMPORT
#endif

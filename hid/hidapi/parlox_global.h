/*
 * Marks symbols exported when PARLOX_LIBRARY is defined, imported otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(PARLOX_LIBRARY)
#  define PARLOX_EXPORT Q_DECL_EXPORT
#else
#  define PARLOX_EXPORT Q_DECL_IMPORT
#endif

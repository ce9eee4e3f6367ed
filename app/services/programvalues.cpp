/*
 * Storage and starting values for the program-wide values the header declares.
 */
#include "programvalues.h"

namespace services {

clsRegistry* g_Registry = nullptr;
qint16 g_SkinIndex = 101;
qint32 g_AutoBPMColor = 255;
QString g_LastFolder;
QString g_UserBaseFolder;
bool g_ProgramEnding = false;

}  // namespace services

// The names of the repository file's index sections and keys. Every operation
// takes its index section and key names from here.
#include "TEVORepository.h"

const std::string TEVOKEY_REPOSITORY("REPOSITORY");
const std::string TEVOKEY_MODELNAME("MODELNAME");
const std::string TEVOKEY_TITLE("TITLE");
const std::string TEVOKEY_DESCRIPTION("DESCRIPTION");
const std::string TEVOKEY_ERRORKIND("ERRORKIND");
const std::string TEVOKEY_MODELTYPE("MODELTYPE");
const std::string TEVOKEY_RESOLVE("RESOLVE");
const std::string TEVOKEY_RESOLVENUM("RESOLVENUM");
const std::string TEVOKEY_FUNCTIONTYPE("FUNCTIONTYPE");
const std::string TEVOKEY_FUNCTION("FUNCTION");
const std::string TEVOKEY_FUNCTIONCOUNT("FUNCTIONCOUNT");

bool TEVOIsReservedName(const std::string& name) { return name == TEVOKEY_REPOSITORY || name == TEVOKEY_FUNCTION; }

file(READ ${IN} content)
file(WRITE ${OUT} "namespace krt { extern const char* const kStringTableText; const char* const kStringTableText = R\"krtstrings(${content})krtstrings\"; }\n")

/*
 * Turns one list of job-file words into the numbers by which the code names tokens. The list is a
 * macro that takes another macro, so its user decides what a row becomes; here the rows become
 * enumerators that follow the kinds written out by hand. Because both sorts share one plain enum,
 * a statement parser can be registered for a keyword such as KW_SENDMSG and for a kind such as
 * TOK_COMMENT in the same way. jobTokenName goes from the number back to words. The numbers come
 * from the order of the rows, so all code that exchanges them must be built from the same list.
 */
#pragma once
// Token kinds of the job-file scanner. Every keyword has its own kind; the third column
// names the instruction family whose statements begin with the keyword (NONE for words
// that begin no statement), so that the parser can tell an instruction it does not know
// yet from a plain syntax error.
#include <cstdint>
#include <string_view>

// A new word needs one row here, and a word that begins a statement also needs a parser registered
// for its kind, as KW_SENDMSG has in registerMessageCommands. The spelling is part of the file
// format: READCOMM writes EHTERNET just as its row has it, so changing one side alone stops
// written lines from reading back. Several spellings begin with another one (MOVCADOUBLE with
// MOVCA, >= with >), so a match must not stop at the shorter word. Put no // comment between the
// rows: lines are joined before comments are removed, and it would swallow the rest of the list.
#define JOB_KEYWORDS(X)                                  \
    X(PROVERSION, "PROVERSION", NONE)                    \
    X(ROBOTTYPE, "ROBOTTYPE", NONE)                      \
    X(DOUBLEROBOT, "DOUBLEROBOT", NONE)                  \
    X(INTV, "INTV", NONE)                                \
    X(FLOATV, "FLOATV", NONE)                            \
    X(BOOLV, "BOOLV", NONE)                              \
    X(DISABLE, "DISABLE", NONE)                          \
    X(EQ, "=", NONE)                                     \
    X(COMMA, ",", NONE)                                  \
    X(LPAREN, "(", NONE)                                 \
    X(RPAREN, ")", NONE)                                 \
    X(CMP_EQ, "==", NONE)                                \
    X(CMP_NE, "!=", NONE)                                \
    X(CMP_GT, ">", NONE)                                 \
    X(CMP_LT, "<", NONE)                                 \
    X(CMP_GE, ">=", NONE)                                \
    X(CMP_LE, "<=", NONE)                                \
    X(IF, "IF", FLOW)                                    \
    X(ELSEIF, "ELSEIF", FLOW)                            \
    X(ELSE, "ELSE", FLOW)                                \
    X(ENDIF, "ENDIF", FLOW)                              \
    X(WHILE, "WHILE", FLOW)                              \
    X(ENDWHILE, "ENDWHILE", FLOW)                        \
    X(UNTIL, "UNTIL", FLOW)                              \
    X(ENDUNTIL, "ENDUNTIL", FLOW)                        \
    X(LABEL, "LABEL", FLOW)                              \
    X(JUMP, "JUMP", FLOW)                                \
    X(WHEN, "WHEN", NONE)                                \
    X(CALL, "CALL", FLOW)                                \
    X(LOCAL, "LOCAL", NONE)                              \
    X(GLOBAL, "GLOBAL", NONE)                            \
    X(PTHREAD_START, "PTHREAD_START", FLOW)              \
    X(PTHREAD_END, "PTHREAD_END", FLOW)                  \
    X(NOP, "NOP", FLOW)                                  \
    X(END, "END", FLOW)                                  \
    X(TIMER, "TIMER", TIMING)                            \
    X(WAIT, "WAIT", TIMING)                              \
    X(NOW, "NOW", NONE)                                  \
    X(PAUSERUN, "PAUSERUN", TIMING)                      \
    X(CONTINUERUN, "CONTINUERUN", TIMING)                \
    X(STOPRUN, "STOPRUN", TIMING)                        \
    X(RESTARTRUN, "RESTARTRUN", TIMING)                  \
    X(ALL, "ALL", NONE)                                  \
    X(MAIN, "MAIN", NONE)                                \
    X(DIN, "DIN", IO)                                    \
    X(AIN, "AIN", IO)                                    \
    X(READ_DOUT, "READ_DOUT", IO)                        \
    X(DOUT, "DOUT", IO)                                  \
    X(AOUT, "AOUT", IO)                                  \
    X(PULSEOUT, "PULSEOUT", IO)                          \
    X(AITOON, "AITOON", IO)                              \
    X(AITOOFF, "AITOOFF", IO)                            \
    X(INT, "INT", VARIABLE)                              \
    X(DOUBLE, "DOUBLE", VARIABLE)                        \
    X(BOOLEAN, "BOOLEAN", VARIABLE)                      \
    X(SETINT, "SETINT", VARIABLE)                        \
    X(SETDOUBLE, "SETDOUBLE", VARIABLE)                  \
    X(SETBOOL, "SETBOOL", VARIABLE)                      \
    X(FORCESET, "FORCESET", VARIABLE)                    \
    X(ADD, "ADD", VARIABLE)                              \
    X(SUB, "SUB", VARIABLE)                              \
    X(MUL, "MUL", VARIABLE)                              \
    X(DIV, "DIV", VARIABLE)                              \
    X(MOD, "MOD", VARIABLE)                              \
    X(SIN, "SIN", VARIABLE)                              \
    X(COS, "COS", VARIABLE)                              \
    X(ATAN, "ATAN", VARIABLE)                            \
    X(LOGICAL_OP, "LOGICAL_OP", VARIABLE)                \
    X(AND, "AND", NONE)                                  \
    X(OR, "OR", NONE)                                    \
    X(NOT, "NOT", NONE)                                  \
    X(MOVJ, "MOVJ", MOTION)                              \
    X(MOVL, "MOVL", MOTION)                              \
    X(MOVC, "MOVC", MOTION)                              \
    X(MOVCA, "MOVCA", MOTION)                            \
    X(MOVS, "MOVS", MOTION)                              \
    X(IMOV, "IMOV", MOTION)                              \
    X(SAMOV, "SAMOV", MOTION)                            \
    X(MOVJEXT, "MOVJEXT", MOTION)                        \
    X(MOVLEXT, "MOVLEXT", MOTION)                        \
    X(MOVCEXT, "MOVCEXT", MOTION)                        \
    X(CIL, "CIL", MOTION)                                \
    X(CILEXT_BEGIN, "CILEXT_BEGIN", MOTION)              \
    X(CILEXT_MOVE, "CILEXT_MOVE", MOTION)                \
    X(MOVJDOUBLE, "MOVJDOUBLE", MOTION)                  \
    X(MOVLDOUBLE, "MOVLDOUBLE", MOTION)                  \
    X(MOVCDOUBLE, "MOVCDOUBLE", MOTION)                  \
    X(MOVCADOUBLE, "MOVCADOUBLE", MOTION)                \
    X(MOVCOMM, "MOVCOMM", MOTION)                        \
    X(CTYPE, "CTYPE", NONE)                              \
    X(VJ, "VJ", NONE)                                    \
    X(V, "V", NONE)                                      \
    X(PL, "PL", NONE)                                    \
    X(ACC, "ACC", NONE)                                  \
    X(DEC, "DEC", NONE)                                  \
    X(SPIN, "SPIN", NONE)                                \
    X(TIMES, "TIMES", NONE)                              \
    X(T, "T", NONE)                                      \
    X(ANGLE, "ANGLE", NONE)                              \
    X(SYNC, "SYNC", NONE)                                \
    X(ID, "ID", NONE)                                    \
    X(TYPE, "TYPE", NONE)                                \
    X(NUM, "NUM", NONE)                                  \
    X(SUM, "SUM", NONE)                                  \
    X(RATE, "RATE", NONE)                                \
    X(R, "R", NONE)                                      \
    X(SIDE, "SIDE", NONE)                                \
    X(LENGTH, "LENGTH", NONE)                            \
    X(WIDTH, "WIDTH", NONE)                              \
    X(M, "M", NONE)                                      \
    X(L1, "L1", NONE)                                    \
    X(L2, "L2", NONE)                                    \
    X(GRIPPERS, "GRIPPERS", NONE)                        \
    X(READPOS, "READPOS", POSITION)                      \
    X(CURPOS, "CURPOS", NONE)                            \
    X(POSADD, "POSADD", POSITION)                        \
    X(POSSUB, "POSSUB", POSITION)                        \
    X(POSSET, "POSSET", POSITION)                        \
    X(POSADDALL, "POSADDALL", POSITION)                  \
    X(POSSUBALL, "POSSUBALL", POSITION)                  \
    X(POSSETALL, "POSSETALL", POSITION)                  \
    X(COPYPOS, "COPYPOS", POSITION)                      \
    X(TO, "TO", NONE)                                    \
    X(READPOSMSG, "READPOSMSG", POSITION)                \
    X(TCS, "TCS", NONE)                                  \
    X(UCS, "UCS", NONE)                                  \
    X(CSTYPE, "CSTYPE", NONE)                            \
    X(ANGLEUNIT, "ANGLEUNIT", NONE)                      \
    X(SHARP, "SHARP", NONE)                              \
    X(POS_REACHABLE, "POS_REACHABLE", POSITION)          \
    X(SWITCHTOOL, "SWITCHTOOL", FRAME)                   \
    X(SWITCHUSER, "SWITCHUSER", FRAME)                   \
    X(USERCOORD_TRANS, "USERCOORD_TRANS", FRAME)         \
    X(SWITCHSYNC, "SWITCHSYNC", FRAME)                   \
    X(USERFRAME_SET, "USERFRAME_SET", FRAME)             \
    X(TOOLFRAME_SET, "TOOLFRAME_SET", FRAME)             \
    X(TOFFSETON, "TOFFSETON", FRAME)                     \
    X(TOFFSETOFF, "TOFFSETOFF", FRAME)                   \
    X(EXTMOV, "EXTMOV", EXTERNAL_AXIS)                   \
    X(ENDEXTMOV, "ENDEXTMOV", EXTERNAL_AXIS)             \
    X(READLINEAR, "READLINEAR", EXTERNAL_AXIS)           \
    X(ENDREADLINEAR, "ENDREADLINEAR", EXTERNAL_AXIS)     \
    X(GEARIN, "GEARIN", EXTERNAL_AXIS)                   \
    X(ENDGEARIN, "ENDGEARIN", EXTERNAL_AXIS)             \
    X(FOLLOW, "FOLLOW", NONE)                            \
    X(CONST, "CONST", NONE)                              \
    X(DRAG_TRAJECTORY, "DRAG_TRAJECTORY", EXTERNAL_AXIS) \
    X(CLKSTART, "CLKSTART", CLOCK)                       \
    X(CLKSTOP, "CLKSTOP", CLOCK)                         \
    X(CLKRESET, "CLKRESET", CLOCK)                       \
    X(SPEED, "SPEED", CLOCK)                             \
    X(CRAFTLINE, "CRAFTLINE", CLOCK)                     \
    X(USERDEFINE, "USERDEFINE", CLOCK)                   \
    X(MRESET, "MRESET", CLOCK)                           \
    X(SENDMSG, "SENDMSG", MESSAGE)                       \
    X(MSG_CONN_ST, "MSG_CONN_ST", MESSAGE)               \
    X(PARSEMSG, "PARSEMSG", MESSAGE)                     \
    X(CLEARCACHE, "CLEARCACHE", NONE)                    \
    X(READCOMM, "READCOMM", MESSAGE)                     \
    X(EHTERNET, "EHTERNET", NONE)                        \
    X(MODBUS, "MODBUS", NONE)                            \
    X(OPENMSG, "OPENMSG", MESSAGE)                       \
    X(CLOSEMSG, "CLOSEMSG", MESSAGE)                     \
    X(PRINTMSG, "PRINTMSG", MESSAGE)                     \
    X(ARCON, "ARCON", WELD)                              \
    X(ARCOFF, "ARCOFF", WELD)                            \
    X(ARCSET, "ARCSET", WELD)                            \
    X(WVON, "WVON", WELD)                                \
    X(WVOFF, "WVOFF", WELD)                              \
    X(FEEDWIRE, "FEEDWIRE", WELD)                        \
    X(ARCBUILTIN, "ARCBUILTIN", WELD)                    \
    X(TIGWELDON, "TIGWELDON", WELD)                      \
    X(TIGWELDOFF, "TIGWELDOFF", WELD)                    \
    X(ARC_V, "V=", NONE)                                 \
    X(ARC_A, "A=", NONE)                                 \
    X(SEARCH_INITIALIZE, "SEARCH_INITIALIZE", SEAM)      \
    X(SEARCH_MEASURE, "SEARCH_MEASURE", SEAM)            \
    X(SEARCH_CORR, "SEARCH_CORR", SEAM)                  \
    X(SEARCH_CANCELCORR, "SEARCH_CANCELCORR", SEAM)      \
    X(SEARCH_CALBR, "SEARCH_CALBR", SEAM)                \
    X(SEARCH_OFF, "SEARCH_OFF", SEAM)                    \
    X(PRO, "PRO", NONE)                                  \
    X(CORR, "CORR", NONE)                                \
    X(POINT, "POINT", NONE)                              \
    X(PART, "PART", NONE)                                \
    X(POINTA, "POINTA", NONE)                            \
    X(POINTB, "POINTB", NONE)                            \
    X(POINTC, "POINTC", NONE)                            \
    X(TASK, "TASK", NONE)                                \
    X(USER, "USER", NONE)                                \
    X(TOOL, "TOOL", NONE)                                \
    X(SEARCH_START, "SEARCH_START", SEAM)                \
    X(SEARCH_STATIC, "SEARCH_STATIC", SEAM)              \
    X(SEARCH_DYNAMIC, "SEARCH_DYNAMIC", SEAM)            \
    X(SEARCH_CALC, "SEARCH_CALC", SEAM)                  \
    X(SEARCH_END, "SEARCH_END", SEAM)                    \
    X(SEARCH_OFFSET, "SEARCH_OFFSET", SEAM)              \
    X(SEARCH_OFFSETEND, "SEARCH_OFFSETEND", SEAM)        \
    X(ARCTRACKON, "ARCTRACKON", SEAM)                    \
    X(ARCTRACKOFF, "ARCTRACKOFF", SEAM)                  \
    X(LASERTRACK_ON, "LASERTRACK_ON", SEAM)              \
    X(LASERTRACK_OFF, "LASERTRACK_OFF", SEAM)            \
    X(LASER_ON, "LASER_ON", LASER)                       \
    X(LASER_OFF, "LASER_OFF", LASER)                     \
    X(LASER_CIRCLE, "LASER_CIRCLE", LASER)               \
    X(LASER_RECTANGLE, "LASER_RECTANGLE", LASER)         \
    X(LASER_MIDDLEHOLE, "LASER_MIDDLEHOLE", LASER)       \
    X(LASER_HEX, "LASER_HEX", LASER)                     \
    X(PALLET, "PALLET", PROCESS)                         \
    X(PALON, "PALON", PROCESS)                           \
    X(PALGRIPPER, "PALGRIPPER", PROCESS)                 \
    X(PALENTER, "PALENTER", PROCESS)                     \
    X(PALSHIFT, "PALSHIFT", PROCESS)                     \
    X(PALREAL, "PALREAL", PROCESS)                       \
    X(PALCLEAR, "PALCLEAR", PROCESS)                     \
    X(PALOFF, "PALOFF", PROCESS)                         \
    X(MULTI, "MULTI", NONE)                              \
    X(SPRAY_ON, "SPRAY_ON", PROCESS)                     \
    X(SPRAY_OFF, "SPRAY_OFF", PROCESS)                   \
    X(SPRAY_CHANGE, "SPRAY_CHANGE", PROCESS)             \
    X(SPRAY_MOVE, "SPRAY_MOVE", PROCESS)                 \
    X(SPRAY_POSE, "SPRAY_POSE", PROCESS)                 \
    X(G, "G", NONE)                                      \
    X(AO, "AO", NONE)                                    \
    X(COLOR, "COLOR", NONE)                              \
    X(POLISH_EDGE, "POLISH_EDGE", MOTION)                \
    X(POLISH_CONTINUE, "POLISH_CONTINUE", PROCESS)       \
    X(POLISH_OFF, "POLISH_OFF", PROCESS)                 \
    X(SCREW, "SCREW", PROCESS)                           \
    X(TIGHT, "TIGHT", NONE)                              \
    X(UNSCREW, "UNSCREW", NONE)                          \
    X(FREE, "FREE", NONE)                                \
    X(VISION_RUN, "VISION_RUN", VISION)                  \
    X(VISION_TRG, "VISION_TRG", VISION)                  \
    X(VISION_POSNUM, "VISION_POSNUM", VISION)            \
    X(VISION_POS, "VISION_POS", VISION)                  \
    X(VISION_CLEAR, "VISION_CLEAR", VISION)              \
    X(VISION_END, "VISION_END", VISION)                  \
    X(CONVEYOR_ON, "CONVEYOR_ON", VISION)                \
    X(CONVEYOR_OFF, "CONVEYOR_OFF", VISION)              \
    X(CONVEYOR_CHECKPOS, "CONVEYOR_CHECKPOS", VISION)    \
    X(CONVEYOR_CHECKEND, "CONVEYOR_CHECKEND", VISION)    \
    X(OUTP, "OUTP", NONE)                                \
    X(PUNCH, "PUNCH", VISION)                            \
    X(PUNCH_MOVE, "PUNCH_MOVE", VISION)                  \
    X(PUNCH_PICK, "PUNCH_PICK", VISION)                  \
    X(PUNCH_PICKSAFEPOS, "PUNCH_PICKSAFEPOS", VISION)    \
    X(PUNCH_PICKUPPERPOS, "PUNCH_PICKUPPERPOS", VISION)  \
    X(PUNCH_PICKPOS, "PUNCH_PICKPOS", VISION)            \
    X(PUNCH_LAY, "PUNCH_LAY", VISION)                    \
    X(PUNCH_LAYSAFEPOS, "PUNCH_LAYSAFEPOS", VISION)      \
    X(PUNCH_LAYUPPERPOS, "PUNCH_LAYUPPERPOS", VISION)    \
    X(PUNCH_LAYPOS, "PUNCH_LAYPOS", VISION)              \
    X(IOCTL, "IOCTL", NONE)                              \
    X(TIGTIME, "TIGTIME", NONE)                          \
    X(M_STRPOSNUM, "M_STRPOSNUM", NONE)                  \
    X(MODE, "MODE", NONE)                                \
    X(POS, "POS", NONE)                                  \
    X(OFFSET, "OFFSET", NONE)                            \
    X(REC, "REC", NONE)                                  \
    X(LBRACE, "{", NONE)                                 \
    X(RBRACE, "}", NONE)

// Token kinds. 0 is the end of the input; kinds with a value come next, then the keywords.
enum JobToken : int {
    // Counting starts here and goes up by one for each kind, so TOK_POSLETTER is 1 and
    // TOK_MALFORMED is 19. Zero makes the end of the input the one kind that tests as false.
    TOK_EOF = 0,
    // A position key packs such a letter above the number: 'P' is 0x50, so makePositionKey('P', 1)
    // gives 0x500001, which is written P001.
    TOK_POSLETTER,  // value: the letter
    // Large whole numbers arrive here too: formatJobNumber gives a value beyond the 32-bit integer
    // range, such as 3000000000, a decimal point so that it does not scan as a TOK_INTEGER.
    TOK_REAL,  // value: double
    // Since ON and OFF share this kind, a rule that takes an integer cannot tell the word from a
    // number by the kind alone.
    TOK_INTEGER,  // value: int (also ON and OFF)
    // Because the star stays in the text, code that compares label names must keep it on both
    // sides or strip it on both.
    TOK_LABEL,  // text with the star
    // Both # marks are part of the token text. messageText in message_commands.cpp cuts them off,
    // and toString of the instruction puts them back.
    TOK_TEXT,  // #...#
    // The # belongs to the prefix and does not come out as a TOK_HASH of its own. OG# and OGH#
    // differ by one letter, so the whole prefix has to be compared.
    TOK_IOPREFIX,  // OT# OG# OGH# IN# IGH# IG#
    // UF also fits the form of TOK_UCOMP, U and a capital letter. The two kinds overlap there, and
    // this one has to win for UF to count as a frame.
    TOK_FRAME,  // RF BF TF UF UF#
    // The keyword UCS starts with UC, which has this form by itself. The longer word must win, or
    // UCS would fall apart into UC and S.
    TOK_UCOMP,  // U and a capital letter
    // TF does not fit, because F is not among the letters, so there is no overlap with TOK_FRAME
    // as there is for UF. TCS and TASK start with TC and TA, which do fit, and need the longer
    // match.
    TOK_TCOMP,  // T and X, Y, Z, A, B or C
    // speedUnitText turns such a code back into text, so the numbering must stay the same in both
    // places: code 1 stands for mm/s there as well.
    TOK_UNIT,  // value: 0 cm/s, 1 mm/s, 2 %
    // This kind begins a statement although it is no keyword: parseComment is registered for it
    // and keeps the marks in the note, since toString writes the note as it stands.
    TOK_COMMENT,  // ##...$$
    // A # that opens neither a text nor a comment and does not close an IOPREFIX. It is not
    // KW_SHARP, whose spelling is the word SHARP.
    TOK_HASH,  // # alone
    // Three kinds open with a square bracket and are told apart by what follows it: a dollar sign
    // makes a TOK_WIDENAME, numbers with dots make a TOK_VERSION.
    TOK_BRACKETNAME,  // [NAME]
    // The dollar sign is repeated before the closing bracket, so the token ends at $] and not at
    // the bracket alone.
    TOK_WIDENAME,  // [$name$]
    // For example [1.2.3]. Without a kind for the whole form, 1.2.3 would break into the real 1.2
    // and the rest .3, which is a malformed form.
    TOK_VERSION,  // [d.d.d]
    // An optional G moves the type letter by one place: in I001 it is at index 0, in GI001 at
    // index 1. The message statements look for the G at index 0 and for a D at index 1.
    TOK_VARNAME,  // G?[ABDI]digits* or [-]
    // The part after the dollar sign has the form of a TOK_VARNAME (I001, GI010), but the whole is
    // one token, so a rule must not expect a separate variable name after it.
    TOK_INDIRECTPOS,  // P$I001, G$GI010
    // Case decides: MovJ is of this kind, while MOVJ is the keyword KW_MOVJ, which begins a motion
    // statement.
    TOK_MOVEWORD,  // Mov and a capital letter
    // KW_DUMMY_FIRST has the same value as this kind, so one switch cannot have a case for both.
    TOK_MALFORMED,  // a form that skipping would silently change: .5, XOR; no rule takes it
    // Kinds from here up to, but not including, TOK_COUNT are keywords, so kind -
    // TOK_FIRST_KEYWORD is the row number counted from zero. A new kind written by hand must go
    // above this line; placed below it, it would share its number with a keyword.
    TOK_FIRST_KEYWORD,
// Uses the first column only, so the family names need no declaration in this header. The KW_
// prefix keeps short words such as T, V and R from becoming global names, and pasting with ##
// stops a macro of the same name from being expanded first.
#define JOB_KW_ENUM(name, text, family) KW_##name,
    // Steps the count back by one so that the first row lands on TOK_FIRST_KEYWORD itself: 20 - 1
    // is 19, and the next enumerator, KW_PROVERSION, is 20. Without this line it would be 21, and
    // row numbers worked out from TOK_FIRST_KEYWORD would be off by one.
    KW_DUMMY_FIRST = TOK_FIRST_KEYWORD - 1,
    // Each row brings its own trailing comma, so TOK_COUNT can follow directly and is one more
    // than KW_RBRACE. A row added at the end leaves the other keyword numbers alone; one added in
    // the middle shifts all the rows after it.
    JOB_KEYWORDS(JOB_KW_ENUM)
#undef JOB_KW_ENUM
        TOK_COUNT
};

namespace joblang {

// The spelling of a keyword kind, or a short description of the other kinds.
const char* jobTokenName(int kind);

}  // namespace joblang

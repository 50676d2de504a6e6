/* The maker's credit: the window's greyed line under the folder box, the banner line of
   quorv_ogg.bat and the copyright of the version information. Plain preprocessor text, since the
   resource compiler reads this file too. */
#pragma once

#define QUORVANE_CREDIT "(c) 2007 Quorvane team"
/* The same inside the script's parenthesised loop body: every ( ) < > carries a caret. */
#define QUORVANE_CREDIT_IN_SCRIPT "^(c^) 2007 Quorvane team"

/*
 * Each account command takes no input and passes the Status of not_implemented() straight to its
 * caller, keeping no state between calls.
 */
#include "src/account.hpp"

#include "src/not_implemented.hpp"

namespace tamzo {

Status set_first_password() { return not_implemented(); }
Status change_password() { return not_implemented(); }
Status new_random_account() { return not_implemented(); }
Status new_account_from_phrase() { return not_implemented(); }
Status show_phrase() { return not_implemented(); }
Status drop_account() { return not_implemented(); }

}  // namespace tamzo

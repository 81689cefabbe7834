/*
 * Each thread gets its own rooms, made on its first call and freed when it exits.
 */
#include "kept_rooms.hpp"

namespace furioff_python {

kept_rooms& thread_rooms() {
  thread_local kept_rooms rooms;
  return rooms;
}

}  // namespace furioff_python

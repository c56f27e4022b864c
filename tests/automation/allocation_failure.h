// Makes the test program's operator new fail on demand, to show what an
// allocation failure in the middle of a COM walk leaves behind.
#pragma once

namespace pelorin::test {

// The allocation after the next `skip` ones fails: the throwing forms raise
// std::bad_alloc, the nothrow forms (which the library uses) give null.
void FailAllocationAfter(int skip);
// True while an armed failure has not been reached.
bool AllocationFailurePending();

}  // namespace pelorin::test

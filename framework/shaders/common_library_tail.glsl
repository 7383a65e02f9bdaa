
// end common

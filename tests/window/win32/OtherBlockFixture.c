/* A library that carries nothing but its version resource. */
int zorv_other_block_fixture;

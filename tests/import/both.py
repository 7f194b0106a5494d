where = 'source'

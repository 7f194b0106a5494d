print('this file must never load')
